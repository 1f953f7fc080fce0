// The window's "Revert": moves the selected MGN servers back one phase (a test
// or an unfinalized cutover), after a question whose default is No, keeping
// every step in the project's file before its request as a run does.
#pragma once

namespace varnmoor::gui {

class MigrationApp;

// Runs on the window thread; refused while a run is under way.
void revert_selected(MigrationApp& app);

}  // namespace varnmoor::gui
