// Ctrl+F anywhere in the window: in the event log (or its find row) it goes to
// the log's find box; elsewhere to the filter box of the current tab's table.
#pragma once

namespace varnmoor::gui {

class MigrationApp;

void install_find_keys(MigrationApp& app);

}  // namespace varnmoor::gui
