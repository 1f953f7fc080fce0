// Stopping a run from the Monitor tab: all of it after a question, or only
// the servers selected in the monitor table, each through its own cancel flag.
#pragma once

#include <QString>
#include <QStringList>

namespace varnmoor::gui {

class MigrationApp;

// "Cancel 3 running migration(s)?"
QString cancel_all_question(int unfinished);
// Asks cancel_all_question for the run's servers that have not ended (No is
// the default when the run's backend is live, where each of them bills) and,
// on yes, cancels the whole run. Does nothing without a run under way.
void confirm_cancel_all(MigrationApp& app);
// Cancels the servers of `uids` (rows shown and selected in the monitor
// table) that have not ended; the rest of the run goes on. Says in a box when
// no run is under way or none of them can be cancelled.
void cancel_selected(MigrationApp& app, const QStringList& uids);

}  // namespace varnmoor::gui
