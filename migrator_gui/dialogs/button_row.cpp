/*
 * Builds both buttons as children of the dialog but leaves the layout without a parent, so the
 * caller must add it to its own layout. Only Cancel is connected here; the caller connects the
 * accept button.
 */
#include "dialogs/button_row.h"

#include <QDialog>

#include "style_sheet.h"

namespace varnmoor::gui {

ButtonRow make_button_row(QDialog* dialog, const QString& accept_text, const QString& cancel_text, bool centred) {
  ButtonRow row;
  row.layout = new QHBoxLayout();
  row.layout->setSpacing(8);
  row.accept = new QPushButton(accept_text, dialog);
  make_accent(row.accept);
  row.accept->setDefault(true);
  row.accept->setAutoDefault(true);
  row.cancel = new QPushButton(cancel_text, dialog);
  // An auto-default button takes over Enter while it has the focus.
  row.cancel->setAutoDefault(false);
  QObject::connect(row.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  if (centred) row.layout->addStretch(1);
  row.layout->addWidget(row.accept);
  row.layout->addWidget(row.cancel);
  row.layout->addStretch(1);
  return row;
}

}  // namespace varnmoor::gui
