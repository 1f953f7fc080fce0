/*
 * Builds the application's single Qt style sheet as one string. build_style_sheet() registers the
 * images, lays down the base rules and appends the parts for buttons, fields, scroll bars and
 * groups, with arg() putting the colours in for %1, %2 and so on. Order is part of the meaning:
 * where two matching rules are equally specific the later one wins, so general rules come first
 * and their exceptions after them. The setters at the end give widgets the dynamic properties that
 * the attribute selectors match.
 */
#include "style_sheet.h"

#include <QWidget>

#include "constants.h"

// The images live in a static library; their registration must be asked for by name.
static void load_style_images() { Q_INIT_RESOURCE(gui_images); }

namespace varnmoor::gui {

namespace {

// Colours of states the constants do not name: control borders, the look of a
// disabled control, the light selection and the scroll-bar handles.
constexpr const char* BORDER = "#c3cad4";
constexpr const char* BORDER_HOVER = "#8d99a8";
constexpr const char* DISABLED_BG = "#eef1f5";
constexpr const char* DISABLED_TEXT = "#9ca3af";
constexpr const char* SELECTION = "#cfe3fb";
constexpr const char* HANDLE = "#b8c2cf";
constexpr const char* HANDLE_HOVER = "#8d99a8";
constexpr const char* LOG_BG = "#0f172a";
constexpr const char* LOG_HANDLE = "#475569";

QString buttons() {
  QString css;
  css += QStringLiteral("QPushButton { padding: 5px; background: %1; border: 1px solid %2; border-radius: 2px; }\n")
             .arg(PANEL, BORDER);
  // The state rules from here on are equally specific, so their order ranks them: a button both
  // hovered and focused gets the blue border, and the disabled look beats the others.
  css += QStringLiteral("QPushButton:hover { background: %1; border-color: %2; }\n").arg(FOOTER_BG, BORDER_HOVER);
  css += QStringLiteral("QPushButton:pressed { background: %1; }\n").arg(TROUGH);
  css += QStringLiteral("QPushButton:focus { border: 1px solid %1; }\n").arg(BLUE);
  css += QStringLiteral("QPushButton:disabled { background: %1; color: %2; border-color: %3; }\n")
             .arg(DISABLED_BG, DISABLED_TEXT, TROUGH);
  // An attribute weighs as much as a state, so this rule ties with QPushButton:pressed and wins by
  // coming later. Placed above the plain rules, an accent button pressed from the keyboard would
  // show the plain pressed fill.
  css += QStringLiteral(
             "QPushButton[accent=\"true\"] { background: %1; color: white; font-weight: bold; font-size: 9pt; "
             "padding: 6px; border: 1px solid %1; }\n")
             .arg(ACCENT);
  css += QStringLiteral("QPushButton[accent=\"true\"]:hover { background: %1; border-color: %1; }\n").arg(ACCENT_DARK);
  css += QStringLiteral("QPushButton[accent=\"true\"]:focus { border: 1px solid %1; }\n").arg(BLUE);
  // An attribute plus a state outweighs either alone, so this beats the accent rule and the plain
  // :disabled rule wherever they stand.
  css += QStringLiteral("QPushButton[accent=\"true\"]:disabled { background: %1; border-color: %1; color: white; }\n")
             .arg(DISABLED_ACCENT);
  return css;
}

// Entries, choosers and spin boxes: a thin border that darkens under the
// pointer, turns blue with the keyboard focus and fades when disabled.
QString fields() {
  const QString all = QStringLiteral("QLineEdit, QSpinBox, QComboBox, QPlainTextEdit, QTextEdit");
  QString css;
  // arg() applies to the literal alone and the selector list is put in front afterwards, so a
  // place marker in `all` would stay unfilled.
  css += all + QStringLiteral(" { background: white; border: 1px solid %1; border-radius: 2px; "
                              "selection-background-color: %2; selection-color: %3; }\n")
                   .arg(BORDER, SELECTION, DARK);
  // Sets all four sides. The QSpinBox rule below raises the right side to 18px, which keeps the
  // number clear of the 16px step buttons, and it works only because it comes later.
  css += QStringLiteral("QLineEdit, QSpinBox, QComboBox { padding: 2px 4px; }\n");
  css += QStringLiteral("QLineEdit:hover, QSpinBox:hover, QComboBox:hover, QPlainTextEdit:hover { border-color: %1; }\n")
             .arg(BORDER_HOVER);
  css += QStringLiteral("QLineEdit:focus, QSpinBox:focus, QComboBox:focus, QPlainTextEdit:focus { border-color: %1; }\n")
             .arg(BLUE);
  css += QStringLiteral(
             "QLineEdit:disabled, QSpinBox:disabled, QComboBox:disabled, QPlainTextEdit:disabled { background: %1; "
             "color: %2; border-color: %3; }\n")
             .arg(DISABLED_BG, DISABLED_TEXT, TROUGH);
  // A flat drop-down part with the arrow drawn from an image (1x and @2x).
  css += QStringLiteral("QComboBox::drop-down { border: none; width: 18px; subcontrol-origin: padding; "
                        "subcontrol-position: center right; }\n");
  // Once the drop-down part is styled Qt no longer draws its native arrow, so without an image the
  // chooser would show none.
  css += QStringLiteral("QComboBox::down-arrow { image: url(:/varnmoor/arrow-down.png); width: 10px; height: 6px; }\n");
  css += QStringLiteral("QComboBox::down-arrow:disabled { image: url(:/varnmoor/arrow-down-disabled.png); }\n");
  // Spin boxes: flat step buttons with the same arrows, greyed at the end of their range.
  css += QStringLiteral("QSpinBox { padding-right: 18px; }\n");
  css += QStringLiteral("QSpinBox::up-button, QSpinBox::down-button { subcontrol-origin: border; width: 16px; "
                        "border: none; background: transparent; }\n");
  css += QStringLiteral("QSpinBox::up-button { subcontrol-position: top right; }\n");
  css += QStringLiteral("QSpinBox::down-button { subcontrol-position: bottom right; }\n");
  css += QStringLiteral("QSpinBox::up-button:hover, QSpinBox::down-button:hover { background: %1; }\n").arg(FOOTER_BG);
  css += QStringLiteral("QSpinBox::up-arrow { image: url(:/varnmoor/arrow-up.png); width: 8px; height: 5px; }\n");
  css += QStringLiteral("QSpinBox::down-arrow { image: url(:/varnmoor/arrow-down.png); width: 8px; height: 5px; }\n");
  // :off is the state of an arrow that cannot step further: in a range of 0 to 10 with the value
  // at 10, the up arrow turns grey and the down arrow does not.
  css += QStringLiteral("QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off { "
                        "image: url(:/varnmoor/arrow-up-disabled.png); }\n");
  css += QStringLiteral("QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off { "
                        "image: url(:/varnmoor/arrow-down-disabled.png); }\n");
  // The opened list is a view of its own and would otherwise take the window background from the
  // general QWidget rule.
  css += QStringLiteral("QComboBox QAbstractItemView { background: white; selection-background-color: %1; "
                        "selection-color: %2; }\n")
             .arg(SELECTION, DARK);
  css += QStringLiteral("QCheckBox:disabled { color: %1; }\n").arg(DISABLED_TEXT);
  // Ties with the QLabel[role=...] rules and wins because build_style_sheet() appends this part
  // after them. Moved ahead of them, captions with a role would keep their colour when disabled.
  css += QStringLiteral("QLabel:disabled { color: %1; }\n").arg(DISABLED_TEXT);
  return css;
}

// Thin bars on a light track, a handle that darkens under the pointer, no arrows.
QString scroll_bars() {
  QString css;
  css += QStringLiteral("QScrollBar:vertical { background: %1; width: 12px; margin: 0; border: none; }\n").arg(BG);
  css += QStringLiteral("QScrollBar:horizontal { background: %1; height: 12px; margin: 0; border: none; }\n").arg(BG);
  // The 12px bar less a 2px margin on each side leaves a handle 8px thick, and the 4px radius is
  // half of that, which rounds its ends fully. A change to one of these numbers calls for a look
  // at the other two.
  css += QStringLiteral("QScrollBar::handle { background: %1; border-radius: 4px; margin: 2px; }\n").arg(HANDLE);
  // Keeps the handle large enough to grab when the content is so long that its share of the track
  // would be a few pixels.
  css += QStringLiteral("QScrollBar::handle:vertical { min-height: 28px; }\n");
  css += QStringLiteral("QScrollBar::handle:horizontal { min-width: 28px; }\n");
  css += QStringLiteral("QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %1; }\n").arg(HANDLE_HOVER);
  css += QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; "
                        "background: none; }\n");
  css += QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n");
  // The dark log view gets dark bars.
  css += QStringLiteral("QPlainTextEdit#log QScrollBar { background: %1; }\n").arg(LOG_BG);
  // A view gets these rules only when its object name is log. The name outweighs the general
  // handle rules, their hover state included, so the dark handle needs a hover rule of its own.
  css += QStringLiteral("QPlainTextEdit#log QScrollBar::handle { background: %1; }\n").arg(LOG_HANDLE);
  css += QStringLiteral("QPlainTextEdit#log QScrollBar::handle:hover { background: %1; }\n").arg(MUTED);
  return css;
}

// Framed groups with the title on the frame line: the title box is centred on
// the top border and painted half in the surrounding colour, half in the
// group's, so the line stops at the title.
QString groups() {
  QString css;
  // The 0.4em margin follows the font size, so the strip that the title rises into grows with the
  // text.
  css += QStringLiteral(
             "QGroupBox { background: %1; color: %2; border: 1px solid %3; margin-top: 0.4em; padding-top: 4px; "
             "font-weight: bold; font-size: 9pt; }\n")
             .arg(PANEL, BLUE, TROUGH);
  // The stops at 0.34 and 0.35 lie so close that the colour jumps instead of fading: in a title
  // box 20px high, the surrounding colour covers about the top 7px and the panel colour the rest.
  css += QStringLiteral(
             "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 10px; "
             "padding: 0 3px; color: %2; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, "
             "stop:0.34 %1, stop:0.35 %3, stop:1 %3); }\n")
             .arg(BG, BLUE, PANEL);
  // Stops the group's bold font from reaching its contents. Two type names outweigh one, so this
  // also beats the transparent QLabel rule, while section captions stay bold through their heavier
  // attribute selector.
  css += QStringLiteral("QGroupBox QWidget { background: %1; font-weight: normal; }\n").arg(PANEL);
  // Gives these inputs back the white that the rule above painted over. The two are equally
  // specific, so this one must follow; the disabled look still wins through its state selector.
  css += QStringLiteral("QGroupBox QLineEdit, QGroupBox QComboBox, QGroupBox QSpinBox { background: white; }\n");
  return css;
}

}  // namespace

QString build_style_sheet() {
  // The url(:/varnmoor/...) paths resolve only after this registration. The helper sits outside
  // the namespace because Q_INIT_RESOURCE declares a function that must be global.
  load_style_images();
  const QString sans = sans_family();
  QString css;
  css += QStringLiteral("QWidget { background: %1; color: %2; font-family: '%3'; font-size: 9pt; }\n")
             .arg(BG, DARK, sans);
  css += QStringLiteral("*[mono=\"true\"] { font-family: 'Courier'; font-size: 9pt; }\n");
  // Lets the surface behind a caption show through; the base rule would give it a box in the
  // window colour.
  css += QStringLiteral("QLabel { background: transparent; color: %1; }\n").arg(DARK);
  css += QStringLiteral("QLabel[role=\"card\"] { background: %1; color: %2; }\n").arg(PANEL, DARK);
  css += QStringLiteral("QLabel[role=\"sub\"] { color: %1; font-size: 8pt; }\n").arg(MUTED);
  css += QStringLiteral("QLabel[role=\"section\"] { color: %1; font-weight: bold; font-size: 10pt; }\n").arg(BLUE);
  css += buttons();
  css += QStringLiteral("QTabWidget::pane { background: %1; border: none; }\n").arg(BG);
  css += QStringLiteral("QTabBar::tab { padding: 7px 14px; background: %1; color: %2; border: none; }\n")
             .arg(FOOTER_BG, DARK);
  css += QStringLiteral("QTabBar::tab:hover { background: %1; }\n").arg(TROUGH);
  // Ties with :hover and comes later, so pointing at the selected tab does not change it.
  css += QStringLiteral("QTabBar::tab:selected { background: %1; color: %2; }\n").arg(PANEL, BLUE);
  css += QStringLiteral("QTabBar::tab:focus { text-decoration: underline; }\n");
  css += QStringLiteral("QTableView { background: white; border: 1px solid %1; selection-background-color: %2; "
                        "selection-color: %3; }\n")
             .arg(TROUGH, SELECTION, DARK);
  css += QStringLiteral("QTableView:focus { border-color: %1; }\n").arg(BORDER_HOVER);
  css += QStringLiteral(
             "QHeaderView::section { background: %1; color: %2; font-weight: bold; font-size: 9pt; padding: 3px; "
             "border: none; border-right: 1px solid %3; }\n")
             .arg(FOOTER_BG, DARK, TROUGH);
  css += fields();
  css += scroll_bars();
  // Equal minimum and maximum heights fix the bar at 12px whatever room the layout offers.
  css += QStringLiteral(
             "QProgressBar { background: %1; border: none; max-height: 12px; min-height: 12px; text-align: center; "
             "font-size: 7pt; }\n")
             .arg(TROUGH);
  css += QStringLiteral("QProgressBar::chunk { background: %1; }\n").arg(ACCENT);
  css += groups();
  css += QStringLiteral("QCheckBox { background: %1; }\n").arg(PANEL);
  css += QStringLiteral("QDialog { background: %1; }\n").arg(PANEL);
  css += QStringLiteral("QDialog QWidget { background: %1; }\n").arg(PANEL);
  // The rule above colours the inputs of a dialog too, so they get their white back after it, as
  // in groups().
  css += QStringLiteral(
      "QDialog QLineEdit, QDialog QComboBox, QDialog QSpinBox, QDialog QPlainTextEdit { background: white; }\n");
  // An object name outweighs types and properties, so this colour holds against the rules above.
  // The chooser needs the equally specific rule below it to be white again.
  css += QStringLiteral("QFrame#header, QFrame#header QWidget { background: %1; }\n").arg(BLUE);
  css += QStringLiteral("QFrame#header QComboBox { background: white; color: %1; }\n").arg(DARK);
  css += QStringLiteral("QFrame#footer, QFrame#footer QWidget { background: %1; }\n").arg(FOOTER_BG);
  css += QStringLiteral("QFrame[role=\"tile\"] { background: %1; border: 1px solid %2; }\n").arg(PANEL, TROUGH);
  css += QStringLiteral("QFrame[role=\"tile\"] QLabel { background: %1; border: none; }\n").arg(PANEL);
  return css;
}

// The selector compares text, and the boolean reads as "true". Set it before the widget is first
// styled: Qt does not restyle a widget when a dynamic property changes.
void make_accent(QWidget* button) { button->setProperty("accent", true); }

// Stores a QString copy, so `role` need not outlive the call.
void set_role(QWidget* caption, const char* role) { caption->setProperty("role", QString::fromLatin1(role)); }

void use_mono_font(QWidget* widget) {
  widget->setProperty("mono", true);
  widget->setFont(mono_font());  // for a widget shown without the application style sheet
}

}  // namespace varnmoor::gui
