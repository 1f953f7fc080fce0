// The "Monitor & Log" tab: count tiles, overall progress, one row per server of
// the run, the event log; plus run control (start, cancel) and project files.
#pragma once

#include <QLabel>
#include <QSet>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "models/project.h"
#include "models/source_server.h"
#include "orchestrator/run_records.h"
#include "widgets/log_filter_bar.h"
#include "widgets/scrolled_tree.h"
#include "widgets/table_filter_bar.h"

namespace varnmoor::gui {

class MigrationApp;
class InventoryMap;
class WaveChooser;
class WaveStatusPanel;

// Every inventory server ordered by wave, then priority, then host name.
std::vector<SourceServer> wave_order(const InventoryMap& servers);
// "██░░░░░░░░ 20%": ten cells of progress and the rounded percent.
QString progress_cells(double progress);
// The run's concurrency from the concurrency box's text: a whole number, at
// least 1, else 3.
int concurrency_of(const QString& text);

class MonitorTab : public QWidget {
  Q_OBJECT
 public:
  explicit MonitorTab(MigrationApp& app);

  void on_start();
  void on_cancel_all();
  // "Cancel selected": cancels the running servers selected (and shown) in the monitor table.
  void on_cancel_selected();
  // The end of a start: the run's buttons, the tab and the log line; or the refusal.
  void on_started(int queued);
  void on_refused(const QString& reason);
  // Rebuilds the monitor table for the servers of a run, in run order.
  void refresh_monitor(const std::vector<SourceServer>& run);
  // Redraws the row of one server (appending it when missing).
  void update_monitor_row(const SourceServer& server);
  // Shows the tile counts and the overall bar.
  void update_stats();
  // Shows where each wave stands and offers the plan's waves in the chooser.
  void show_waves();
  void on_save_project();
  void on_load_project();
  // Says in the log and above the table how many of `servers` a run left
  // unfinished, and shows those in the table; hides the note when none.
  void show_interrupted(const std::vector<SourceServer>& servers);
  // The window's project: inventory, target form, mode, and the name and
  // unknown keys of the file it came from.
  MigrationProject current_project() const;
  // The locks and journal of a run (or a revert) on the project's file, as a
  // start opens them; empty, and said, when they cannot be had.
  std::unique_ptr<RunRecords> open_records(MigrationProject project);
  // Writes the run report (HTML) of the monitor's servers with the log's ERROR lines.
  void on_save_report();

  QMap<QString, QLabel*> stat_labels;  // tile name -> its number
  QProgressBar* overall;
  WaveStatusPanel* wave_status;  // where each wave's servers stand
  WaveChooser* wave_chooser;      // the table shows this wave's rows
  ScrolledTree* mon_tree;
  TableFilterBar* mon_filter;
  QPushButton* btn_cancel_selected;
  QSplitter* splitter;       // the monitor table above, the event log below
  LogFilterBar* log_tools;   // level chooser and find box of the log
  QPushButton* btn_save_log;
  QPushButton* btn_save_report;
  QPushButton* btn_clear_log;
  QPushButton* btn_save_project;
  QPushButton* btn_load_project;
  QLabel* lbl_interrupted;  // "N server(s) of this project were interrupted; ..." when any

 private:
  void build_tiles(QVBoxLayout* column);
  void build_log_group(QSplitter* split);
  // Refills the table from the servers it holds, for the wave now shown.
  void refill_monitor();

  // The servers of the table whatever wave is shown, in table order.
  std::vector<std::string> monitor_uids_;
  QSet<QString> monitor_members_;

  MigrationApp& app_;
};

}  // namespace varnmoor::gui
