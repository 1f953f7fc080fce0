// The window's fixed texts, colours and fonts, shared by every tab and dialog.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string>

#include "models/enums.h"
#include "util/palette.h"
#include "util/version.h"

namespace varnmoor::gui {

inline const QString APP_NAME = QStringLiteral("Varnmoor");
inline const QString VERSION = QString::fromLatin1(product_version());  // one version for the product
// The desktop entry, icon and AppStream id the installed program goes by.
inline const QString APP_ID = QStringLiteral("org.varnmoor.Varnmoor");

// The colours (util/palette.h, shared with the run report).
using palette::ACCENT;
using palette::ACCENT_DARK;
using palette::BG;
using palette::BLUE;
using palette::DARK;
using palette::DISABLED_ACCENT;
using palette::ERR_RED;
using palette::FOOTER_BG;
using palette::HEADER_TEXT;
using palette::HEADER_VERSION;
using palette::MUTED;
using palette::OK_GREEN;
using palette::PANEL;
using palette::TROUGH;
using palette::WARN_AMBER;

// The two mode chooser values; simulated mode is any text beginning "Simulated".
inline const QString MODE_SIMULATED = QStringLiteral("Simulated AWS (no cost)");
inline const QString MODE_LIVE = QStringLiteral("Live AWS (real account)");
bool is_simulated_mode(const QString& mode_text);

// "Courier" 9 for the log view and command viewers; the platform's sans family
// ("Segoe UI" on Windows, "DejaVu Sans" elsewhere) for everything else.
QFont mono_font();
QFont sans_font(int point_size = 9, bool bold = false);
QString sans_family();

// Row tags of the three tables and their text colours; empty tag = default colour.
QColor tag_color(const QString& tag);

// States whose inventory rows are coloured.
bool in_state_colors(ServerState state);

// Width in pixels of `chars` average characters of `font`.
int char_width(const QFont& font, int chars);

inline QString qs(const std::string& text) { return QString::fromStdString(text); }
inline std::string ss(const QString& text) { return text.toStdString(); }

}  // namespace varnmoor::gui
