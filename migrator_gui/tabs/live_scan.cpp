// The inventory toolbar's "Live scan (SSH/WinRM)" action.
//
// The discovery dialog (dialogs/scan_dialog.h) plugs in here: it collects the
// hosts and login, a background thread runs the scan, and every server found is
// posted back to InventoryTab::on_scan_result. Until that dialog is part of the
// build, the button explains that discovery is not available.
#include "app/migration_app.h"
#include "tabs/inventory_tab.h"

namespace varnmoor::gui {

void InventoryTab::on_scan() {
  app_.prompts().info(&app_, QStringLiteral("Live discovery (SSH/WinRM) is not available in this build.\n"
                                            "Add servers by hand, import a CSV file or load the sample fleet."));
}

}  // namespace varnmoor::gui
