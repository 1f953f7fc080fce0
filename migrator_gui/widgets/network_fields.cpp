/*
 * Carries a server's subnet and security groups into two text entries and back, the groups as one
 * joined text. Callers fill(), ask problem() and then apply_to(), which does no checking of its
 * own and writes whatever the entries hold.
 */
#include "widgets/network_fields.h"

#include <QVBoxLayout>

#include "constants.h"
#include "models/launch_network.h"

namespace varnmoor::gui {

NetworkFields::NetworkFields(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  f_subnet = new LabeledEntry(this, QStringLiteral("Subnet"), 26);
  f_groups = new LabeledEntry(this, QStringLiteral("Security groups"), 26);
  const QString empty_means = QStringLiteral("Empty: the project's target (Target Environment tab)");
  f_subnet->entry->setPlaceholderText(empty_means);
  f_groups->entry->setPlaceholderText(QStringLiteral("sg-...;sg-... - empty: the project's"));
  column->addWidget(f_subnet);
  column->addWidget(f_groups);
  align_captions({f_subnet, f_groups});
}

void NetworkFields::fill(const SourceServer& server) {
  f_subnet->set(qs(server.target_subnet_id));
  f_groups->set(qs(join_ids(server.target_security_group_ids)));
}

std::optional<QString> NetworkFields::problem() const {
  const QString subnet = f_subnet->get();
  // Empty text skips the check, because it is a valid choice and not a missing value.
  if (!subnet.isEmpty() && !subnet.startsWith(QStringLiteral("subnet-"))) {
    return QStringLiteral("A subnet id begins with \"subnet-\": ") + subnet;
  }
  // Stops at the first bad group: "sg-1;web" passes sg-1 and reports web. The test covers the
  // prefix, not whether the id exists.
  for (const std::string& group : split_ids(ss(f_groups->get()))) {
    if (!group.starts_with("sg-")) return QStringLiteral("A security group id begins with \"sg-\": ") + qs(group);
  }
  return std::nullopt;
}

void NetworkFields::apply_to(SourceServer& server) const {
  // Both values are overwritten, so an emptied entry clears what the server had.
  server.target_subnet_id = ss(f_subnet->get());
  server.target_security_group_ids = split_ids(ss(f_groups->get()));
}

}  // namespace varnmoor::gui
