/*
 * Reads the selection, takes a subnet and groups from a modal dialog, writes them into the
 * inventory records of the selected servers, then redraws the tables and logs what was set.
 */
#include "tabs/plan_network.h"

#include "app/migration_app.h"
#include "constants.h"
#include "dialogs/network_dialog.h"

namespace varnmoor::gui {

void set_network_of_selection(MigrationApp& app) {
  const std::vector<std::string> uids = app.selected_servers();
  if (uids.empty()) {
    app.prompts().info(&app, QStringLiteral("Select one or more servers first."));
    return;
  }
  // The dialog is built from the first selected record, so without that record there is nothing to
  // open.
  const SourceServer* first = app.servers.find(uids.front());
  if (!first) return;
  NetworkDialog dialog(&app, app.prompts(), static_cast<int>(uids.size()), *first);
  app.prompts().run_modal(dialog);
  if (!dialog.accepted_fields) return;
  for (const std::string& uid : uids) {
    if (SourceServer* server = app.servers.find(uid)) dialog.fields->apply_to(*server);
  }
  app.refresh_tables();
  const QString subnet = dialog.fields->f_subnet->get();
  const QString groups = dialog.fields->f_groups->get();
  // Fields left blank are logged as "of the project".
  app.log(QStringLiteral("Set the launch network of %1 server(s): subnet %2, security groups %3")
              .arg(uids.size())
              .arg(subnet.isEmpty() ? QStringLiteral("of the project") : subnet,
                   groups.isEmpty() ? QStringLiteral("of the project") : groups),
          LogLevel::SUCCESS);
}

}  // namespace varnmoor::gui
