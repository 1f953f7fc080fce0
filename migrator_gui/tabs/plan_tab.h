// The "Migration Plan" tab: instance type, cost, method, wave and priority per
// server, the plan actions, validation, and the run frame (options, start, cancel).
#pragma once

#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "models/records.h"
#include "models/source_server.h"
#include "widgets/phase_controls.h"
#include "widgets/scrolled_tree.h"
#include "widgets/table_filter_bar.h"

namespace varnmoor::gui {

class MigrationApp;
class WaveChooser;
class AgentButtons;
class LaunchCheckBoxes;

// "1,234": `value` rounded to a whole number with "," between thousands.
QString thousands(double value);
// The plan table's row for `server`, its sync estimate over `target`'s link;
// `estimate` receives its monthly cost.
TableRow plan_row(const SourceServer& server, const TargetConfig& target, double* estimate = nullptr);

// What the run frame sets: servers at once and, for the simulated account, its pace.
struct RunPace {
  int concurrency = 3;
  double speed = 8.0;         // simulated seconds per real second
  double failure_rate = 0.0;  // 0..1
};

class PlanTab : public QWidget {
  Q_OBJECT
 public:
  explicit PlanTab(MigrationApp& app);

  // The run frame's choices; a text that is no number reads as its default.
  RunPace run_pace() const;

  // Full redraw and the cost caption.
  void refresh_plan();
  // Redraws one server's row in place and adjusts the cost caption.
  void update_row(const SourceServer& server);
  // "Start migration" enabled and "Cancel all" disabled unless a run is under
  // way; "Start migration" stays disabled while a run is starting.
  void set_run_buttons(bool running);

  void on_right_size();
  void on_set_instance_type();
  void on_set_method();
  void on_set_wave();
  void on_show_agent_cmd();
  void on_validate_plan();
  // Checks the plan and reports it (log, and a box when interactive). On the
  // live account the vCPU quotas are read on a background thread and the report
  // comes when they are in: the answer then holds only the checks made at once.
  std::vector<std::string> validate_plan(bool interactive = true);
  // Logs each problem (or the plan's validity) and, when interactive, shows the box.
  void report_plan(const std::vector<std::string>& problems, bool interactive);

  WaveChooser* wave_chooser;  // the table shows this wave's rows
  ScrolledTree* plan_tree;
  TableFilterBar* plan_filter;
  QLabel* plan_cost;
  QLabel* plan_waves;  // the wave schedule's summary under the table
  QSpinBox* e_concurrency;
  QComboBox* cmb_speed;
  QComboBox* cmb_fail;
  PhaseControls* phase_controls;  // "Stop after", archive, "Revert"
  LaunchCheckBoxes* run_checks;
  QPushButton* btn_start;
  QPushButton* btn_cancel;
  QPushButton* btn_right_size;
  QPushButton* btn_set_type;
  QPushButton* btn_set_method;
  QPushButton* btn_set_wave;
  QPushButton* btn_set_network;  // tabs/plan_network.h
  QPushButton* btn_agent_cmd;
  QPushButton* btn_validate;
  AgentButtons* agent_buttons;  // "Check agents", "Install agents"

 private:
  void build_run_frame(QVBoxLayout* column);
  void show_total();
  void show_wave_summary();

  MigrationApp& app_;
  double total_cost_ = 0.0;
  QHash<QString, double> costs_;  // each row's estimate, by uid
  TargetConfig sync_target_;      // the target form's link as of the last full redraw
};

}  // namespace varnmoor::gui
