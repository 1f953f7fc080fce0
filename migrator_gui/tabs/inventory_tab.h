// The "Server Inventory" tab: the inventory table and its toolbar (add, edit,
// remove, CSV import and export, sample fleet, live discovery).
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "models/source_server.h"
#include "widgets/scrolled_tree.h"
#include "widgets/table_filter_bar.h"

namespace varnmoor::gui {

class MigrationApp;

// The inventory table's row for `server` (values and colour tag).
TableRow inventory_row(const SourceServer& server);

class InventoryTab : public QWidget {
  Q_OBJECT
 public:
  explicit InventoryTab(MigrationApp& app);

  // Full redraw from the inventory, and the count caption.
  void refresh_inventory();
  // Redraws one server's row in place.
  void update_row(const SourceServer& server);

  void on_add_server();
  void on_edit_server();
  void on_remove_server();
  void on_clear_servers();
  void on_import_csv();
  void on_export_csv();
  void on_load_sample();
  // "Live scan (SSH/WinRM)": opens the discovery dialog (tabs/live_scan.cpp).
  void on_scan();
  // Merges one server found by a discovery scan into the inventory.
  void on_scan_result(SourceServer server);

  ScrolledTree* inv_tree;
  TableFilterBar* inv_filter;
  QLabel* count_label;
  QPushButton* btn_add;
  QPushButton* btn_import;
  QPushButton* btn_export;
  QPushButton* btn_sample;
  QPushButton* btn_scan;
  QPushButton* btn_edit;
  QPushButton* btn_remove;
  QPushButton* btn_clear;

 private:
  MigrationApp& app_;
};

}  // namespace varnmoor::gui
