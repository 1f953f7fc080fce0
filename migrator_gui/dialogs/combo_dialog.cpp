/*
 * Builds the modal chooser and hands its answer over through `result`. Only on_ok() fills it, so
 * Cancel, Escape and closing the window leave it absent, which callers can tell apart from an
 * empty answer.
 */
#include "dialogs/combo_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "constants.h"
#include "dialogs/button_row.h"
#include "widgets/accessible_names.h"

namespace varnmoor::gui {

ComboDialog::ComboDialog(QWidget* parent, const QString& title, const QString& label, const QStringList& choices,
                         const QString& initial)
    : QDialog(parent), top(this) {
  setWindowTitle(title);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  auto* row = new QHBoxLayout();
  row->setSpacing(6);
  auto* caption = new QLabel(label, this);
  caption->setMinimumWidth(char_width(caption->font(), 18));
  cmb = new QComboBox(this);
  cmb->setEditable(true);
  // Without this, pressing Enter in the field would add the typed text to the list.
  cmb->setInsertPolicy(QComboBox::NoInsert);
  cmb->addItems(choices);
  cmb->setMinimumWidth(char_width(cmb->font(), 30));
  // Set as text, not as an index, because the initial value need not be among the choices.
  if (!initial.isEmpty()) cmb->setEditText(initial);
  else if (!choices.isEmpty()) cmb->setCurrentIndex(0);
  else cmb->setEditText({});
  name_by_caption(caption, cmb);
  row->addWidget(caption);
  row->addWidget(cmb, 1);
  layout->addLayout(row);
  layout->addSpacing(12);
  ButtonRow buttons = make_button_row(this, QStringLiteral("OK"));
  btn_ok = buttons.accept;
  btn_cancel = buttons.cancel;
  connect(btn_ok, &QPushButton::clicked, this, &ComboDialog::on_ok);
  layout->addLayout(buttons.layout);
  // Holds the dialog at its layout's size hint, so it cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ComboDialog::on_ok() {
  // Stored before accept(), which ends the modal loop the caller is waiting in. Blank input still
  // counts as an answer, an empty string.
  result = cmb->currentText().trimmed();
  accept();
}

}  // namespace varnmoor::gui
