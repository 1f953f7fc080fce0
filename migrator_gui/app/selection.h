// Which servers the operator selected, and on which tab.
//
// Actions work on the Inventory tab's selection, or on the Plan tab's when the
// Inventory tab has none; the operator may be looking at the other tab, so a
// start names the tab and the servers it took.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace varnmoor::gui {

class InventoryMap;

enum class SelectionTab { None, Inventory, Plan };

struct Selection {
  std::vector<std::string> uids;  // in table order
  SelectionTab tab = SelectionTab::None;
};

// "1 server selected on the Inventory tab: web-01", "12 servers selected on
// the Plan tab: a, b, c, d, e and 7 more": the count, the tab and up to five
// host names (each cut to a readable length). Empty when nothing is selected.
QString describe_selection(const Selection& selection, const InventoryMap& servers);

}  // namespace varnmoor::gui
