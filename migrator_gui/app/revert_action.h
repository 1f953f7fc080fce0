// The window's "Revert": moves the selected MGN servers back one phase (a test
// or an unfinalized cutover), after a question whose default is No, keeping
// every step in the project's file before its request as a run does.
#pragma once

namespace varnmoor::gui {

class MigrationApp;

// Asks and opens the project's records on the window thread, then sends the
// requests from a thread of its own; refused while a run or revert is under way.
void revert_selected(MigrationApp& app);

}  // namespace varnmoor::gui
