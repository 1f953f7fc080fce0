/*
 * Builds the columns, groups, buttons and captions that the tabs are laid out with, giving each
 * widget a parent that will delete it.
 */
#include "tabs/tab_frame.h"

#include "style_sheet.h"

namespace varnmoor::gui {

QVBoxLayout* tab_column(QWidget* tab) {
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(8);
  return layout;
}

QGroupBox* framed_group(QWidget* parent, const QString& title) { return new QGroupBox(title, parent); }

QPushButton* add_button(QWidget* parent, QHBoxLayout* row, const QString& text, bool accent) {
  auto* button = new QPushButton(text, parent);
  // Inside a dialog a push button is auto-default unless told otherwise, and Enter could press it.
  button->setAutoDefault(false);
  if (accent) make_accent(button);
  row->addWidget(button);
  return button;
}

QLabel* caption(QWidget* parent, const QString& text, const char* role) {
  auto* label = new QLabel(text, parent);
  if (role) set_role(label, role);
  return label;
}

}  // namespace varnmoor::gui
