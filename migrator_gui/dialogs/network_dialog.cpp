/*
 * Builds a form prefilled from one server whose subnet and security groups are meant for the whole
 * selection; OK closes it only when the fields report no problem, and nothing here writes to a
 * server.
 */
#include "dialogs/network_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include "dialogs/button_row.h"
#include "dialogs/prompter.h"

namespace varnmoor::gui {

NetworkDialog::NetworkDialog(QWidget* parent, Prompter& prompts, int count, const SourceServer& first)
    : QDialog(parent), prompts_(prompts) {
  setWindowTitle(QStringLiteral("Set network"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(6);
  layout->addWidget(new QLabel(QStringLiteral("Launch network of %1 selected server(s):").arg(count), this));
  fields = new NetworkFields(this);
  fields->fill(first);
  layout->addWidget(fields);
  layout->addSpacing(6);
  ButtonRow row = make_button_row(this, QStringLiteral("OK"));
  btn_ok = row.accept;
  btn_cancel = row.cancel;
  connect(btn_ok, &QPushButton::clicked, this, &NetworkDialog::on_ok);
  layout->addLayout(row.layout);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void NetworkDialog::on_ok() {
  if (const auto problem = fields->problem()) {
    prompts_.warning(this, *problem);
    return;
  }
  // Set before accept(), so the flag already holds when the modal loop returns; after Cancel it is
  // still false.
  accepted_fields = true;
  accept();
}

}  // namespace varnmoor::gui
