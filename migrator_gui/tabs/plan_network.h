// The Plan tab's "Set network": the selected servers' own subnet and security
// groups, which their launches (MGN, VM Import/Export and rebuild) go into.
#pragma once

namespace varnmoor::gui {

class MigrationApp;

// Asks for the subnet and groups and sets them on every selected server.
void set_network_of_selection(MigrationApp& app);

}  // namespace varnmoor::gui
