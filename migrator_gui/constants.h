// The window's fixed texts, colours and fonts, shared by every tab and dialog.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string>

#include "models/enums.h"
#include "util/version.h"

namespace varnmoor::gui {

inline const QString APP_NAME = QStringLiteral("Varnmoor");
inline const QString VERSION = QString::fromLatin1(product_version());  // one version for the product
// The desktop entry, icon and AppStream id the installed program goes by.
inline const QString APP_ID = QStringLiteral("org.varnmoor.Varnmoor");

inline constexpr const char* BG = "#f4f6f9";
inline constexpr const char* PANEL = "#ffffff";
inline constexpr const char* DARK = "#1f2a37";
inline constexpr const char* ACCENT = "#ff9900";
inline constexpr const char* ACCENT_DARK = "#cc7a00";
inline constexpr const char* BLUE = "#232f3e";
inline constexpr const char* OK_GREEN = "#1e7f4f";
inline constexpr const char* WARN_AMBER = "#b45309";
inline constexpr const char* ERR_RED = "#b91c1c";
inline constexpr const char* MUTED = "#6b7280";

// Other fixed colours of the header, footer, tables and tiles.
inline constexpr const char* HEADER_VERSION = "#9fb0c4";
inline constexpr const char* HEADER_TEXT = "#c7d2df";
inline constexpr const char* FOOTER_BG = "#e8ecf1";
inline constexpr const char* TROUGH = "#e5e7eb";
inline constexpr const char* DISABLED_ACCENT = "#d9d9d9";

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
