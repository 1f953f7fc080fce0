/*
 * Cancels a run as a whole or for chosen servers. Both entry points first check that the
 * orchestrator is running, and both leave out servers in a terminal state: one does not count them
 * in its question, the other skips them. The monitor table supplies only uids; the state comes
 * from app.servers.
 */
#include "app/run_cancel.h"

#include "app/migration_app.h"
#include "constants.h"
#include "tabs/monitor_tab.h"

namespace varnmoor::gui {

namespace {

bool run_under_way(const MigrationApp& app) { return app.orchestrator && app.orchestrator->running(); }

// The monitor table holds the run's servers.
int unfinished_in_run(MigrationApp& app) {
  const UidTableModel& rows = *app.tab_mon->mon_tree->model;
  int unfinished = 0;
  for (int r = 0; r < rows.rowCount(); ++r) {
    // A row whose uid is not in the inventory does not count as unfinished.
    const SourceServer* server = app.servers.find(ss(rows.row(r).uid));
    if (server && !is_terminal(server->state)) ++unfinished;
  }
  return unfinished;
}

}  // namespace

QString cancel_all_question(int unfinished) {
  return QStringLiteral("Cancel ") + QString::number(unfinished) + QStringLiteral(" running migration(s)?");
}

void confirm_cancel_all(MigrationApp& app) {
  if (!run_under_way(app)) return;
  // Counted before the box opens: five rows with two ended ask about 3. The number is only
  // wording, as cancel_all takes no count.
  const QString question = cancel_all_question(unfinished_in_run(app));
  // The run's own backend says whether it bills, whatever the chooser shows now.
  const bool live = !app.orchestrator->provider()->is_simulated();
  const bool yes = live ? app.prompts().ask_yes_no_default_no(&app, question) : app.prompts().ask_yes_no(&app, question);
  // The run may have ended while the question was open.
  if (yes && app.orchestrator) app.orchestrator->cancel_all();
}

void cancel_selected(MigrationApp& app, const QStringList& uids) {
  if (!run_under_way(app)) {
    app.prompts().info(&app, QStringLiteral("No migration is running."));
    return;
  }
  if (uids.isEmpty()) {
    app.prompts().info(&app, QStringLiteral("Select the servers to cancel in the monitor table first."));
    return;
  }
  int cancelled = 0;
  for (const QString& uid : uids) {
    const SourceServer* server = app.servers.find(ss(uid));
    if (!server || is_terminal(server->state)) continue;
    app.orchestrator->cancel_server(*server);  // logs the request itself
    ++cancelled;
  }
  // Shown only if every uid was unknown or had ended; one cancelled out of three brings no box.
  if (cancelled == 0) app.prompts().info(&app, QStringLiteral("None of the selected servers is still migrating."));
}

}  // namespace varnmoor::gui
