/*
 * Maps mode texts, row tags and server states to the flags, colours and fonts that the tabs and
 * dialogs share, and turns character counts into pixel widths.
 */
#include "constants.h"

#include <QFontMetrics>

namespace varnmoor::gui {

// The match is case-sensitive and looks at the beginning only, so the rest of the chooser text can
// change freely.
bool is_simulated_mode(const QString& mode_text) { return mode_text.startsWith(QStringLiteral("Simulated")); }

QString sans_family() {
#ifdef Q_OS_WIN
  return QStringLiteral("Segoe UI");
#else
  return QStringLiteral("DejaVu Sans");
#endif
}

QFont mono_font() {
  QFont font(QStringLiteral("Courier"), 9);
  // Lets Qt pick another typewriter face where Courier is not installed.
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

QFont sans_font(int point_size, bool bold) {
  QFont font(sans_family(), point_size);
  font.setBold(bold);
  return font;
}

QColor tag_color(const QString& tag) {
  if (tag == QLatin1String("ok")) return QColor(OK_GREEN);
  if (tag == QLatin1String("err")) return QColor(ERR_RED);
  if (tag == QLatin1String("warn")) return QColor(WARN_AMBER);
  if (tag == QLatin1String("muted")) return QColor(MUTED);
  if (tag == QLatin1String("accent")) return QColor(ACCENT_DARK);
  // An unknown or empty tag gives an invalid QColor, which means no colour of its own.
  return {};
}

bool in_state_colors(ServerState state) {
  switch (state) {
    case ServerState::COMPLETED:
    case ServerState::FAILED:
    case ServerState::CANCELLED:
    case ServerState::TEST_FAILED:
    case ServerState::TEST_PASSED:
      return true;
    default:
      return false;
  }
}

// Measures the digit 0: at 7 pixels a digit, 18 characters give 126.
int char_width(const QFont& font, int chars) { return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * chars; }

}  // namespace varnmoor::gui
