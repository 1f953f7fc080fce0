/*
 * Builds a form from a list of captions and default texts and hands back the entered texts by
 * position. The entries kept in vars set both the layout order and the order of the result.
 */
#include "dialogs/simple_input_dialog.h"

#include <QVBoxLayout>

#include "dialogs/button_row.h"

namespace varnmoor::gui {

SimpleInputDialog::SimpleInputDialog(QWidget* parent, const QString& title,
                                     const std::vector<std::pair<QString, QString>>& fields)
    : QDialog(parent), top(this) {
  setWindowTitle(title);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(6);
  for (const auto& [caption, text] : fields) {
    auto* field = new LabeledEntry(this, caption, 32, {}, text);
    vars.push_back(field);
    layout->addWidget(field);
  }
  // Needs the complete list of entries, so it runs after the loop.
  align_captions(vars);
  layout->addSpacing(6);
  ButtonRow row = make_button_row(this, QStringLiteral("OK"));
  btn_ok = row.accept;
  btn_cancel = row.cancel;
  connect(btn_ok, &QPushButton::clicked, this, &SimpleInputDialog::on_ok);
  layout->addLayout(row.layout);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Accepts the texts unchecked, empty ones included, and stores them before accept() ends the
// dialog.
void SimpleInputDialog::on_ok() {
  QStringList texts;
  for (const LabeledEntry* field : vars) texts << field->get();
  result = texts;
  accept();
}

}  // namespace varnmoor::gui
