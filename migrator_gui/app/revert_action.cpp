#include "app/revert_action.h"

#include <QStringList>

#include "app/migration_app.h"
#include "backends/provider_factory.h"
#include "constants.h"
#include "orchestrator/revert.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"

namespace varnmoor::gui {

void revert_selected(MigrationApp& app) {
  if (app.orchestrator && app.orchestrator->running()) {
    app.prompts().error(&app, QStringLiteral("A run is under way; revert once it has finished."));
    return;
  }
  std::vector<SourceServer> chosen;
  QStringList refusals;
  for (const std::string& uid : app.selected_servers()) {
    const SourceServer* server = app.servers.find(uid);
    if (!server) continue;
    if (const auto refusal = revert_refusal(*server)) {
      refusals << qs(*refusal);
    } else {
      chosen.push_back(*server);
    }
  }
  if (chosen.empty() && refusals.isEmpty()) {
    app.prompts().info(&app, QStringLiteral("Select the servers to move back on the Inventory or Plan tab."));
    return;
  }
  const QString refused = refusals.isEmpty() ? QString() : QStringLiteral("\n\n") + refusals.join(QLatin1Char('\n'));
  if (chosen.empty()) {
    app.prompts().error(&app, QStringLiteral("Nothing to move back.") + refused);
    return;
  }
  QStringList hosts;
  for (const SourceServer& server : chosen) hosts << qs(server.hostname);
  if (!app.prompts().ask_yes_no_default_no(
          &app, QStringLiteral("Move ") + QString::number(chosen.size()) +
                    QStringLiteral(" server(s) back one phase (") + hosts.join(QStringLiteral(", ")) +
                    QStringLiteral(")? Their test or cutover instances are terminated.") + refused)) {
    return;
  }

  const TargetConfig target = app.tab_target->read_target();
  MigrationProject project = app.tab_mon->current_project();
  project.target = target;
  app.run_records = app.tab_mon->open_records(std::move(project));
  if (!app.run_records) return;
  const std::shared_ptr<RunJournal> journal = app.run_records->journal();
  std::shared_ptr<Provider> aws;
  try {
    aws = provider_factory(app.mode_word(), app.credentials,
                           app.provider_options(0.0, app.tab_plan->run_pace().speed));
  } catch (const std::exception& error) {
    app.finish_run_records(false);
    app.prompts().error(&app, QStringLiteral("Cannot revert:\n\n") + qs(error.what()));
    return;
  }
  const RevertHooks hooks{
      .record =
          [&](const SourceServer& server) {
            journal->record(server);
            app.apply_server_snapshot(server);
          },
      .make_durable = [&](const SourceServer& server) { journal->make_durable(server.uid()); },
      .log = [&](const std::string& message, LogLevel level,
                 const SourceServer& server) { app.log(qs(message), level, qs(server.hostname)); }};
  for (SourceServer& server : chosen) {
    try {
      aws->take_recorded_state(server, target);
      revert_server(*aws, server, hooks);
    } catch (const std::exception& error) {
      hooks.record(server);
      app.log(qs(server.hostname + ": not moved back: " + error.what()), LogLevel::ERROR, qs(server.hostname));
    }
  }
  for (const QString& refusal : refusals) app.log(refusal, LogLevel::WARNING);
  app.flush_server_updates();
  app.finish_run_records(true);
}

}  // namespace varnmoor::gui
