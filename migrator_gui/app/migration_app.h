// The main window and coordinator of the desktop application.
//
// MigrationApp owns the window state for its whole life: the inventory, the
// provider of the last successful connection test, the tested credentials, the
// target, the engine of the last run and the callback queue. Each tab is its
// own widget class holding its widgets and actions; they reach the shared state
// through this class. Everything here runs on the window thread, except post()
// and post_error(), which any thread may call.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSet>
#include <QTabWidget>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/busy_state.h"
#include "app/inventory_map.h"
#include "app/run_files.h"
#include "app/selection.h"
#include "app/server_counts.h"
#include "app/ui_queue.h"
#include "backends/provider_factory.h"
#include "dialogs/prompter.h"
#include "models/enums.h"
#include "models/records.h"
#include "orchestrator/orchestrator.h"
#include "provider/provider.h"
#include "util/flag.h"

namespace varnmoor::gui {

class ConnectionTab;
class InventoryTab;
class TargetTab;
class PlanTab;
class MonitorTab;

// Figures of the event pump, read by the benchmark.
struct PumpStats {
  long ticks = 0;
  long events = 0;
  double longest_tick_s = 0.0;
  double busy_s = 0.0;
};

class MigrationApp : public QMainWindow {
  Q_OBJECT
 public:
  explicit MigrationApp(QWidget* parent = nullptr);
  ~MigrationApp() override;

  // ---- window state ----
  std::shared_ptr<Provider> provider;
  Credentials credentials;
  TargetConfig target;
  std::shared_ptr<Orchestrator> orchestrator;
  // The run's records on disk and its project lock, from "Start migration"
  // until the run has finished.
  std::unique_ptr<RunRecords> run_records;
  // The project's file once it was loaded from or saved to one (a run then
  // keeps its records there), with the name and unknown keys read from it.
  QString project_path;
  // The digest of the bytes this window last read from or wrote to
  // project_path (content_digest); a start refuses while the file differs.
  std::string project_digest;
  std::string project_name = MigrationProject{}.name;
  Json project_unknown_keys;
  InventoryMap servers;
  std::shared_ptr<UiQueue> ui_queue;
  // How live providers reach AWS: endpoint URL, CA bundle, retries and poll
  // interval. Every live provider the window builds (connection test, run) takes
  // these; the defaults are public AWS with 5-second polls. Tests point them at a
  // loopback endpoint.
  ProviderOptions live_options;
  // The transport of the last successful live connection test (its
  // credentials provider and configured endpoints); live runs sign with it.
  // Cleared when the mode changes.
  std::optional<TransportOptions> connected_transport;

  // ---- widgets other parts reach ----
  QComboBox* mode_var;      // header mode chooser
  QLabel* dot;              // header indicator dot
  QLabel* conn_label;       // header connection text
  QLabel* status_var;       // footer status text
  QPlainTextEdit* log_text; // the event log (shown on the monitor tab)
  QTabWidget* nb;
  ConnectionTab* tab_conn;
  InventoryTab* tab_inv;
  TargetTab* tab_target;
  PlanTab* tab_plan;
  MonitorTab* tab_mon;

  // ---- log, queue, indicators ----
  void log(const QString& message, LogLevel level = LogLevel::INFO, const QString& server = {});
  void post(UiCallback callback) { poster()(std::move(callback)); }
  Poster poster() const { return Poster(ui_queue); }
  // Any thread: queues an error box with `message`.
  void post_error(const QString& message);
  void set_connection(const QString& state, const QString& message);
  bool simulated_mode() const;
  // "simulated" or "live", the provider_factory mode of the chooser.
  std::string mode_word() const;
  void clear_log();
  void on_save_log();

  // ---- the pump ----
  void drain_events();
  void handle_event(const Event& event);
  const PumpStats& pump_stats() const { return pump_stats_; }
  void reset_pump_stats() { pump_stats_ = {}; }

  // ---- inventory changes shared by the tabs ----
  // Stores `server` under its uid (in place when known, keeping the known
  // server's run when it made anything) and redraws both tables.
  bool add_server(SourceServer server);
  // Redraws the inventory and plan tables from `servers`.
  void refresh_tables();
  // Writes out the run's records, notes the project file's digest as the run
  // left it, and releases the project lock; with `report`, logs the outcome.
  void finish_run_records(bool report);

  // Selected servers of the inventory table, else of the plan table, as uids in table order.
  std::vector<std::string> selected_servers() const { return selection().uids; }
  // The same, with the tab they were selected on.
  Selection selection() const;
  // Replaces the record of the snapshot's uid with the engine's complete copy
  // and marks its rows for redraw; false when the inventory no longer holds it.
  bool apply_server_snapshot(SourceServer snapshot);
  // Redraws the rows of the servers changed since the last call, and the tiles.
  void flush_server_updates();
  ServerCounts& counts() { return counts_; }

  // Buttons of background work under way (Parts of the connection, target and
  // inventory tabs begin and end it).
  BusyState& busy() { return busy_; }

  // ---- settings and closing ----
  void load_settings();
  void save_settings();
  void on_close();
  // Set once the window closes; background work that outlives it checks it.
  std::shared_ptr<Flag> closed_flag() const { return closed_; }

  // ---- the seam for questions, boxes and file dialogs ----
  Prompter& prompts() { return *prompter_; }
  void set_prompter(std::unique_ptr<Prompter> prompter) { prompter_ = std::move(prompter); }

  // The options of a provider built for this window's mode: `live_options` with
  // the simulated account's failure rate and speed (which the live backend ignores).
  // With as_configured, `live_options` alone (what a connection test starts
  // from); otherwise the transport of the last connection test when there is one.
  ProviderOptions provider_options(double failure_rate = 0.0, double speed = 1.0, bool as_configured = false) const;

  // The provider for actions that need one but may have none: the window's, or a
  // throw-away simulated one from the tested credentials.
  std::shared_ptr<Provider> provider_or_simulated() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_header(QWidget* central);
  void build_body(QWidget* central);
  void build_footer(QWidget* central);
  void apply_snapshot_safely(SourceServer snapshot);

  void add_tab_shortcuts();

  BusyState busy_;
  std::unique_ptr<Prompter> prompter_;
  QTimer pump_timer_;
  PumpStats pump_stats_;
  ServerCounts counts_;
  std::vector<std::string> dirty_uids_;
  QSet<QString> dirty_set_;
  bool closing_ = false;
  std::shared_ptr<Flag> closed_ = std::make_shared<Flag>();
};

}  // namespace varnmoor::gui
