/*
 * Keeps the source servers the user plans to migrate, in `app_.servers`, a map keyed by each
 * server's uid, and shows them as a table. Toolbar buttons, keys and double-clicks lead to
 * handlers that ask through `app_.prompts()`, change the map, and then call `refresh_tables()` or
 * go through `app_.add_server`. Servers arrive by hand, from files, from the built-in sample or
 * one at a time from a scan, and those that come without an instance type can be sized on the way
 * in. Records of earlier runs are the delicate part: edits and imports carry them over rather than
 * overwrite them.
 */
#include "tabs/inventory_tab.h"

#include <QFileInfo>

#include "app/migration_app.h"
#include "constants.h"
#include "dialogs/server_dialog.h"
#include "inventory/import_any.h"
#include "inventory/inventory_csv.h"
#include "inventory/server_limits.h"
#include "sizing/sizing.h"
#include "tabs/plan_tab.h"
#include "tabs/tab_frame.h"
#include "util/number_format.h"
#include "widgets/key_actions.h"

namespace varnmoor::gui {

namespace {

// The empty tag comes first, for states outside the coloured set. The default branch therefore
// gives "muted" just to coloured states that are neither completed nor failed, and a state newly
// added to that set is muted until it gets a case here.
QString state_tag(ServerState state) {
  if (!in_state_colors(state)) return {};
  switch (state) {
    case ServerState::COMPLETED:
      return QStringLiteral("ok");
    case ServerState::FAILED:
    case ServerState::TEST_FAILED:
      return QStringLiteral("err");
    default:
      return QStringLiteral("muted");
  }
}

// What an import adds to its line when servers it replaced kept their runs.
QString kept_runs_note(std::size_t kept) {
  // With nothing kept the note is empty, so callers can append it to their log line without a
  // test.
  if (kept == 0) return {};
  return QStringLiteral("; ") + QString::number(kept) +
         QStringLiteral(" of them were already in the inventory with run records (state, MGN ids, instances, "
                        "history), which they kept");
}

}  // namespace

// The uid is the row's key, by which the row is found again for an update. The cells follow the
// order of the column ids in the constructor, so a new column has to be added in both places at
// the same position.
TableRow inventory_row(const SourceServer& server) {
  // Trimming drops the joining blank when the name or the version is empty: "Ubuntu" with no
  // version gives "Ubuntu", not "Ubuntu ".
  const QString os = (qs(server.os_name) + QLatin1Char(' ') + qs(server.os_version)).trimmed();
  return TableRow{qs(server.uid()),
                  {qs(server.hostname), qs(server.ip_address), qs(server.type_label()), os,
                   QString::number(server.cpus), qs(format_general(server.ram_gb)),
                   qs(format_general(server.total_disk_gb())), qs(to_string(server.method)),
                   QString::number(server.wave), qs(to_string(server.state))},
                  state_tag(server.state)};
}

// The order of the calls is the order on screen: toolbar, filter bar, table, then the hint. The
// table itself is made before the filter bar, which needs it.
InventoryTab::InventoryTab(MigrationApp& app) : QWidget(nullptr), app_(app) {
  QVBoxLayout* column = tab_column(this);
  auto* toolbar = new QHBoxLayout();
  toolbar->setSpacing(6);
  btn_add = add_button(this, toolbar, QStringLiteral("Add server"), true);
  btn_import = add_button(this, toolbar, QStringLiteral("Import CSV"));
  btn_export = add_button(this, toolbar, QStringLiteral("Export CSV"));
  btn_sample = add_button(this, toolbar, QStringLiteral("Load sample fleet"));
  btn_scan = add_button(this, toolbar, QStringLiteral("Live scan (SSH/WinRM)"));
  btn_edit = add_button(this, toolbar, QStringLiteral("Edit"));
  btn_remove = add_button(this, toolbar, QStringLiteral("Remove"));
  btn_clear = add_button(this, toolbar, QStringLiteral("Clear all"));
  toolbar->addStretch(1);
  count_label = caption(this, QStringLiteral("0 servers"), "sub");
  toolbar->addWidget(count_label);
  column->addLayout(toolbar);

  // Four parallel pieces describe the columns: ids, headings, pixel widths and, in
  // `inventory_row`, the cells. Each list has ten entries and they are matched by position.
  inv_tree = new ScrolledTree(this,
                              {"hostname", "ip", "type", "os", "cpu", "ram", "disk", "method", "wave", "state"},
                              {"Hostname", "IP address", "Type", "OS", "vCPU", "RAM GiB", "Disk GB", "Method", "Wave",
                               "State"},
                              {150, 110, 130, 150, 50, 70, 80, 70, 50, 150}, 16,
                              QStringLiteral("Server inventory"));
  inv_filter = new TableFilterBar(this, inv_tree, app_.servers, QStringLiteral("inventory"));
  column->addWidget(inv_filter);
  // The stretch of 1 gives the table the spare height, while the bar above and the hint below keep
  // their own.
  column->addWidget(inv_tree, 1);
  column->addWidget(caption(this,
                            QStringLiteral("Physical servers can only migrate with MGN (agent). Virtual machines can "
                                           "also use VM Import/Export with an exported OVA/VHD/VMDK."),
                            "sub"));

  connect(btn_add, &QPushButton::clicked, this, &InventoryTab::on_add_server);
  connect(btn_import, &QPushButton::clicked, this, &InventoryTab::on_import_csv);
  connect(btn_export, &QPushButton::clicked, this, &InventoryTab::on_export_csv);
  connect(btn_sample, &QPushButton::clicked, this, &InventoryTab::on_load_sample);
  connect(btn_scan, &QPushButton::clicked, this, &InventoryTab::on_scan);
  connect(btn_edit, &QPushButton::clicked, this, &InventoryTab::on_edit_server);
  connect(btn_remove, &QPushButton::clicked, this, &InventoryTab::on_remove_server);
  connect(btn_clear, &QPushButton::clicked, this, &InventoryTab::on_clear_servers);
  // The lambda drops the index that the signal carries: `on_edit_server` works from the window's
  // selection, not from the cell that was clicked.
  connect(inv_tree->tree, &QTableView::doubleClicked, this, [this] { on_edit_server(); });
  on_key(inv_tree->tree, QKeySequence::Delete, [this] { on_remove_server(); });
  // Qt reports the main Enter key as Key_Return and the one on the number pad as Key_Enter, so
  // both are bound.
  for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) on_key(inv_tree->tree, enter, [this] { on_edit_server(); });
}

void InventoryTab::refresh_inventory() {
  std::vector<TableRow> rows;
  rows.reserve(app_.servers.size());
  for (const SourceServer& server : app_.servers) rows.push_back(inventory_row(server));
  inv_tree->set_rows(std::move(rows));
  count_label->setText(QString::number(app_.servers.size()) + QStringLiteral(" servers"));
}

// Works on a single row and leaves the count caption alone, so a change in the number of servers
// needs `refresh_inventory`.
void InventoryTab::update_row(const SourceServer& server) { inv_tree->model->upsert(inventory_row(server)); }

void InventoryTab::on_add_server() {
  ServerDialog dialog(&app_, app_.prompts(), QStringLiteral("Add source server"));
  app_.prompts().run_modal(dialog);
  if (!dialog.result) return;
  // The reference points into the dialog, which lives until the method returns, so it stays valid
  // through the question and the log line below.
  const SourceServer& server = *dialog.result;
  // Two servers clash when their uids match, whatever else differs. The default answer is no, so a
  // stray Enter does not replace the existing record.
  if (app_.servers.contains(server.uid()) &&
      !app_.prompts().ask_yes_no_default_no(&app_, QStringLiteral("'") + qs(server.hostname) +
                                                       QStringLiteral("' already exists. Replace it?"))) {
    return;
  }
  app_.add_server(server);
  app_.log(QStringLiteral("Added ") + qs(server.hostname) + QStringLiteral(" (") + qs(server.type_label()) +
               QStringLiteral(", ") + qs(server.spec_summary()) + QStringLiteral(")"),
           LogLevel::SUCCESS);
}

// Takes one of two routes once the dialog is accepted. A server without run resources is erased
// and added anew, while one that a run made something for is replaced under its old uid with its
// run records carried over.
void InventoryTab::on_edit_server() {
  const std::vector<std::string> selected = app_.selected_servers();
  if (selected.empty()) {
    app_.prompts().info(&app_, QStringLiteral("Select a server first."));
    return;
  }
  // With several servers selected, just the first is edited. Its uid is copied because the edit
  // may change the host name or address it comes from.
  const std::string old_uid = selected.front();
  ServerDialog dialog(&app_, app_.prompts(), QStringLiteral("Edit source server"), *app_.servers.find(old_uid));
  app_.prompts().run_modal(dialog);
  if (!dialog.result) return;
  SourceServer edited = std::move(*dialog.result);
  // Taken before `edited` is moved into the inventory, since the log lines after the move still
  // need the name.
  const QString host = qs(edited.hostname);
  // `before` refers to the record inside the inventory, so it must not be read once that record
  // has been erased or replaced.
  const SourceServer& before = *app_.servers.find(old_uid);
  if (!before.has_run_resources()) {
    // Never run: the form's record replaces it and moves to the end.
    app_.servers.erase(old_uid);
    app_.add_server(std::move(edited));
    app_.log(QStringLiteral("Updated ") + host, LogLevel::SUCCESS);
    return;
  }
  // A run made something for it: only the plan changes, in its place, even
  // when the host name or address (its uid) does.
  const SourceServer* other = edited.uid() != old_uid ? app_.servers.find(edited.uid()) : nullptr;
  // `other` is set just when the edit gives the server a uid that another one already holds. That
  // server blocks the edit if it has run resources, because its records would otherwise compete
  // for the same key; one without them does not.
  if (other && other->has_run_resources()) {
    app_.prompts().warning(&app_, QStringLiteral("Another server, '") + host + QStringLiteral("' at ") +
                                      qs(edited.ip_address) +
                                      QStringLiteral(", holds run records of its own, and two servers cannot share "
                                                     "one host name and IP address. Nothing was changed: edit again "
                                                     "with another host name or IP address."));
    return;
  }
  // Has to come before the replacement: it reads the old record through `before`, and the next
  // line puts the edited one in its place.
  keep_run_of(before, edited);
  // The old uid finds the entry, as `edited` may already carry a different one.
  app_.servers.replace(old_uid, std::move(edited));
  app_.refresh_tables();
  app_.log(QStringLiteral("Updated ") + host + QStringLiteral(" (its state and run records were kept)"),
           LogLevel::SUCCESS);
}

void InventoryTab::on_remove_server() {
  const std::vector<std::string> selected = app_.selected_servers();
  if (selected.empty()) {
    app_.prompts().info(&app_, QStringLiteral("Select one or more servers first."));
    return;
  }
  const QString count = QString::number(selected.size());
  if (!app_.prompts().ask_yes_no_default_no(&app_, QStringLiteral("Remove ") + count +
                                                       QStringLiteral(" server(s) from the inventory?")))
    return;
  // The uids are a copy of the selection, so erasing servers does not disturb the list being
  // walked.
  for (const std::string& uid : selected) app_.servers.erase(uid);
  app_.refresh_tables();
  app_.log(QStringLiteral("Removed ") + count + QStringLiteral(" server(s)"));
}

void InventoryTab::on_clear_servers() {
  if (app_.servers.empty()) return;
  if (!app_.prompts().ask_yes_no_default_no(&app_, QStringLiteral("Remove every server from the inventory?"))) return;
  app_.servers.clear();
  app_.refresh_tables();
  app_.log(QStringLiteral("Inventory cleared"));
}

// Reads and parses all chosen files before it touches the inventory, so an import that throws
// leaves the servers as they were. Only then are the servers merged one by one, the tables redrawn
// and the warnings logged.
void InventoryTab::on_import_csv() {
  // Several files are the CSV sheets of one RVTools export.
  const QStringList paths =
      app_.prompts().open_files(&app_, QStringLiteral("Import inventory CSV"),
                                QStringLiteral("Inventory CSV or RVTools export (*.csv *.xlsx);;All files (*.*)"));
  if (paths.isEmpty()) return;
  std::vector<std::string> files;
  QStringList names;
  for (const QString& path : paths) {
    // The importer gets the full paths, while the final log line shows the bare file names.
    files.push_back(ss(path));
    names << QFileInfo(path).fileName();
  }
  // Declared outside the try block because the general handler below reads `input.kind` to choose
  // its wording. If `import_input_of` itself throws, the kind is still the one a fresh ImportInput
  // has.
  inventory::ImportInput input;
  inventory::ImportResult imported;
  try {
    input = inventory::import_input_of(files);
    imported = inventory::import_input(input);
  } catch (const inventory::SeveralInventoryFiles& error) {
    app_.prompts().error(&app_, QStringLiteral("Could not import these files:\n") + qs(error.what()));
    return;
  } catch (const std::exception& error) {
    app_.prompts().error(&app_, (input.kind == inventory::ImportKind::INVENTORY_CSV
                                     ? QStringLiteral("Could not read the CSV:\n")
                                     : QStringLiteral("Could not read the RVTools export:\n")) +
                                    qs(error.what()));
    return;
  }
  std::size_t kept = 0;
  for (SourceServer& server : imported.servers) {
    // Not sized on a CPU count or memory the import left empty: validate reports the server.
    if (server.target_instance_type.empty() && inventory::sizing_values_known(server)) {
      // Fills a gap only: an instance type that came with the imported server is left as it is.
      server.target_instance_type = sizing::right_size(server.cpus, server.ram_gb);
    }
    // A true result marks a server that was already in the inventory with run records. The counter
    // feeds the note at the end of the log line.
    if (app_.servers.merge(std::move(server))) ++kept;
  }
  app_.refresh_tables();
  const QString label = qs(std::string(inventory::warning_label(input.kind))) + QStringLiteral(": ");
  for (const std::string& warning : imported.warnings) app_.log(label + qs(warning), LogLevel::WARNING);
  // The servers were moved out one by one, but the vector keeps its length, so its size is still
  // the number imported.
  app_.log(QStringLiteral("Imported ") + QString::number(imported.servers.size()) + QStringLiteral(" server(s) from ") +
               names.join(QStringLiteral(", ")) + kept_runs_note(kept),
           LogLevel::SUCCESS);
  app_.tab_plan->refresh_plan();
}

void InventoryTab::on_export_csv() {
  if (app_.servers.empty()) {
    app_.prompts().info(&app_, QStringLiteral("The inventory is empty."));
    return;
  }
  const QString path =
      app_.prompts().save_file(&app_, QStringLiteral("Export inventory CSV"), QStringLiteral("inventory.csv"),
                               QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"));
  if (path.isEmpty()) return;
  std::size_t count = 0;
  try {
    count = inventory::export_csv(app_.servers.values(), ss(path));
  } catch (const std::exception& error) {
    // The log gets the fuller description from `describe_failure`, the box just the exception's
    // own message.
    app_.log(QStringLiteral("Could not export the inventory: ") + qs(describe_failure(error)), LogLevel::ERROR);
    app_.prompts().error(&app_, QStringLiteral("Could not write the CSV:\n") + qs(error.what()));
    return;
  }
  app_.log(QStringLiteral("Exported ") + QString::number(count) + QStringLiteral(" server(s) to ") + path,
           LogLevel::SUCCESS);
}

void InventoryTab::on_load_sample() {
  inventory::ImportResult sample = inventory::import_csv(std::string(inventory::SAMPLE_CSV), true);
  std::size_t kept = 0;
  for (SourceServer& server : sample.servers) {
    // Sizes each sample server without looking at the type it came with, unlike the CSV import,
    // which fills only empty ones.
    server.target_instance_type = sizing::right_size(server.cpus, server.ram_gb);
    if (app_.servers.merge(std::move(server))) ++kept;
  }
  app_.refresh_tables();
  for (const std::string& warning : sample.warnings) app_.log(QStringLiteral("sample: ") + qs(warning), LogLevel::WARNING);
  const int count = static_cast<int>(sample.servers.size());
  // The 2 is fixed text and the rest is subtracted from the total, so 12 sample servers would read
  // as 2 physical and 10 virtual. Changing the physical servers in SAMPLE_CSV means changing this
  // line too.
  app_.log(QStringLiteral("Loaded ") + QString::number(count) + QStringLiteral(" sample servers (2 physical, ") +
               QString::number(count - 2) + QStringLiteral(" virtual)") + kept_runs_note(kept),
           LogLevel::SUCCESS);
}

// Called on the window thread, once for each server a scan reaches. The scan supplies the measured
// facts, and a server already listed keeps its planned method, wave and instance type.
void InventoryTab::on_scan_result(SourceServer server) {
  // The lookup has to precede `add_server`, which puts the scanned record into the inventory.
  if (const SourceServer* known = app_.servers.find(server.uid())) {
    server.method = known->method;
    server.wave = known->wave;
    server.target_instance_type = known->target_instance_type;
  }
  // Reached with an empty type when the server is new and the scan gave none, or when the known
  // record had none either.
  if (server.target_instance_type.empty()) server.target_instance_type = sizing::right_size(server.cpus, server.ram_gb);
  // Built before the record is moved away on the way into the inventory.
  const QString line = QStringLiteral("discovered ") + qs(server.hostname) + QStringLiteral(" - ") + qs(server.os_name) +
                       QLatin1Char(' ') + qs(server.os_version) + QStringLiteral(", ") + qs(server.spec_summary()) +
                       QStringLiteral(", ") + qs(server.type_label());
  app_.add_server(std::move(server));
  app_.log(line, LogLevel::SUCCESS);
}

}  // namespace varnmoor::gui
