#include "style_sheet.h"

#include <QWidget>

#include "constants.h"

namespace varnmoor::gui {

QString build_style_sheet() {
  const QString sans = sans_family();
  QString css;
  css += QStringLiteral("QWidget { background: %1; color: %2; font-family: '%3'; font-size: 9pt; }\n")
             .arg(BG, DARK, sans);
  css += QStringLiteral("QLabel { background: transparent; color: %1; }\n").arg(DARK);
  css += QStringLiteral("QLabel[role=\"card\"] { background: %1; color: %2; }\n").arg(PANEL, DARK);
  css += QStringLiteral("QLabel[role=\"sub\"] { color: %1; font-size: 8pt; }\n").arg(MUTED);
  css += QStringLiteral("QLabel[role=\"section\"] { color: %1; font-weight: bold; font-size: 10pt; }\n").arg(BLUE);
  css += QStringLiteral("QPushButton { padding: 5px; background: %1; border: 1px solid #c3cad4; border-radius: 2px; }\n")
             .arg(PANEL);
  css += QStringLiteral("QPushButton:hover { background: %1; }\n").arg(FOOTER_BG);
  css += QStringLiteral("QPushButton:focus { border: 1px solid %1; }\n").arg(BLUE);
  css += QStringLiteral(
             "QPushButton[accent=\"true\"] { background: %1; color: white; font-weight: bold; font-size: 9pt; "
             "padding: 6px; border: none; }\n")
             .arg(ACCENT);
  css += QStringLiteral("QPushButton[accent=\"true\"]:hover { background: %1; }\n").arg(ACCENT_DARK);
  css += QStringLiteral("QPushButton[accent=\"true\"]:focus { border: 1px solid %1; }\n").arg(BLUE);
  css += QStringLiteral("QPushButton[accent=\"true\"]:disabled { background: %1; }\n").arg(DISABLED_ACCENT);
  css += QStringLiteral("QTabWidget::pane { background: %1; border: none; }\n").arg(BG);
  css += QStringLiteral("QTabBar::tab { padding: 7px 14px; background: %1; color: %2; border: none; }\n")
             .arg(FOOTER_BG, DARK);
  css += QStringLiteral("QTabBar::tab:selected { background: %1; color: %2; }\n").arg(PANEL, BLUE);
  css += QStringLiteral("QTableView { background: white; border: 1px solid %1; selection-background-color: #cfe3fb; "
                        "selection-color: %2; }\n")
             .arg(TROUGH, DARK);
  css += QStringLiteral(
             "QHeaderView::section { background: %1; color: %2; font-weight: bold; font-size: 9pt; padding: 3px; "
             "border: none; border-right: 1px solid %3; }\n")
             .arg(FOOTER_BG, DARK, TROUGH);
  css += QStringLiteral("QLineEdit, QSpinBox, QComboBox, QPlainTextEdit, QTextEdit { background: white; }\n");
  css += QStringLiteral("QComboBox QAbstractItemView { background: white; }\n");
  css += QStringLiteral(
             "QProgressBar { background: %1; border: none; max-height: 12px; min-height: 12px; text-align: center; "
             "font-size: 7pt; }\n")
             .arg(TROUGH);
  css += QStringLiteral("QProgressBar::chunk { background: %1; }\n").arg(ACCENT);
  css += QStringLiteral(
             "QGroupBox { background: %1; color: %2; border: 1px solid %3; margin-top: 14px; font-weight: bold; "
             "font-size: 9pt; }\n")
             .arg(PANEL, BLUE, TROUGH);
  css += QStringLiteral(
             "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; background: %1; color: %2; }\n")
             .arg(PANEL, BLUE);
  css += QStringLiteral("QGroupBox QWidget { background: %1; font-weight: normal; }\n").arg(PANEL);
  css += QStringLiteral("QGroupBox QLineEdit, QGroupBox QComboBox, QGroupBox QSpinBox { background: white; }\n");
  css += QStringLiteral("QCheckBox { background: %1; }\n").arg(PANEL);
  css += QStringLiteral("QDialog { background: %1; }\n").arg(PANEL);
  css += QStringLiteral("QDialog QWidget { background: %1; }\n").arg(PANEL);
  css += QStringLiteral("QDialog QLineEdit, QDialog QComboBox, QDialog QSpinBox, QDialog QPlainTextEdit { background: white; }\n");
  css += QStringLiteral("QFrame#header, QFrame#header QWidget { background: %1; }\n").arg(BLUE);
  css += QStringLiteral("QFrame#header QComboBox { background: white; color: %1; }\n").arg(DARK);
  css += QStringLiteral("QFrame#footer, QFrame#footer QWidget { background: %1; }\n").arg(FOOTER_BG);
  css += QStringLiteral("QFrame[role=\"tile\"] { background: %1; border: 1px solid %2; }\n").arg(PANEL, TROUGH);
  css += QStringLiteral("QFrame[role=\"tile\"] QLabel { background: %1; border: none; }\n").arg(PANEL);
  return css;
}

void make_accent(QWidget* button) { button->setProperty("accent", true); }

void set_role(QWidget* caption, const char* role) { caption->setProperty("role", QString::fromLatin1(role)); }

}  // namespace varnmoor::gui
