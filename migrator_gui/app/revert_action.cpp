/*
 * Moves the selected servers back one phase. The selection is split into servers that can go back
 * and reasons for those that cannot; after one question the project's records are opened and the
 * provider is built on the window thread, and a background thread then sends the requests server
 * by server. That thread writes to the shared journal directly but reaches the window through
 * closures handed to the poster. The records must be open before the thread starts, and a non-null
 * app.run_records turns another call away.
 */
#include "app/revert_action.h"

#include <QStringList>

#include "app/migration_app.h"
#include "app/ui_queue.h"
#include "backends/provider_factory.h"
#include "constants.h"
#include "orchestrator/revert.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"
#include "widgets/phase_controls.h"

namespace varnmoor::gui {

void revert_selected(MigrationApp& app) {
  // A revert uses no orchestrator, so run_records is what shows that one is under way.
  if ((app.orchestrator && app.orchestrator->running()) || app.run_records) {
    app.prompts().error(&app, QStringLiteral("A run or a revert is under way; revert once it has finished."));
    return;
  }
  std::vector<SourceServer> chosen;
  QStringList refusals;
  for (const std::string& uid : app.selected_servers()) {
    const SourceServer* server = app.servers.find(uid);
    // A uid the inventory does not know is passed over without a refusal; if that leaves both
    // lists empty, the box below asks for a selection.
    if (!server) continue;
    if (const auto refusal = revert_refusal(*server)) {
      refusals << qs(*refusal);
    } else {
      // Copied, because the background thread works on these and not on the inventory's objects.
      chosen.push_back(*server);
    }
  }
  if (chosen.empty() && refusals.isEmpty()) {
    app.prompts().info(&app, QStringLiteral("Select the servers to move back on the Inventory or Plan tab."));
    return;
  }
  // With five servers selected and two refused, the question names three hosts and ends with the
  // two reasons, one per line.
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
  // The target just read replaces the project's, so the records and the requests use the same one.
  MigrationProject project = app.tab_mon->current_project();
  project.target = target;
  app.run_records = app.tab_mon->open_records(std::move(project));
  if (!app.run_records) return;
  const std::shared_ptr<RunJournal> journal = app.run_records->journal();
  std::shared_ptr<Provider> aws;
  try {
    // The records are already open here, so a failure has to finish them before returning, or the
    // check at the top would go on refusing.
    aws = provider_factory(app.mode_word(), app.credentials,
                           app.provider_options(0.0, app.tab_plan->run_pace().speed));
  } catch (const std::exception& error) {
    app.finish_run_records(false);
    app.prompts().error(&app, QStringLiteral("Cannot revert:\n\n") + qs(error.what()));
    return;
  }
  // The requests go from a thread of their own; the window hears of every step.
  QPushButton* button = app.tab_plan->phase_controls->btn_revert;
  app.busy().begin(button);
  MigrationApp* window = &app;
  const Poster post = app.poster();
  // Captured by value, since this function returns while the thread is still working; the shared
  // pointers keep the provider and the journal alive until then.
  run_in_background([window, post, aws, journal, target, refusals, button, chosen = std::move(chosen),
                     closed = app.closed_flag()]() mutable {
    // The hooks hold references into this closure and are good only while it runs; the closures
    // they post carry copies.
    const RevertHooks hooks{
        .record =
            [&](const SourceServer& server) {
              journal->record(server);
              post([window, server] {
                window->apply_server_snapshot(server);
                window->flush_server_updates();
              });
            },
        .make_durable = [&](const SourceServer& server) { journal->make_durable(server.uid()); },
        .log = [&](const std::string& message, LogLevel level, const SourceServer& server) {
          post([window, text = qs(message), level, host = qs(server.hostname)] { window->log(text, level, host); });
        }};
    for (SourceServer& server : chosen) {
      // Looked at between servers, so this check does not cut short a server already begun.
      if (closed->is_set()) break;  // the window went: nothing more is sent
      try {
        aws->take_recorded_state(server, target);
        revert_server(*aws, server, hooks);
      } catch (const std::exception& error) {
        // A failure is recorded and logged for its own server, and the loop goes on with the next.
        hooks.record(server);
        hooks.log(server.hostname + ": not moved back: " + error.what(), LogLevel::ERROR, server);
      }
    }
    // Posted after an early break too, so the button and the records are released then as well.
    post([window, refusals, button] {
      for (const QString& refusal : refusals) window->log(refusal, LogLevel::WARNING);
      window->busy().end(button);
      window->finish_run_records(true);
    });
  });
}

}  // namespace varnmoor::gui
