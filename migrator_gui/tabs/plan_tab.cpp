/*
 * Builds the plan table and the run controls, and edits the planning fields of the inventory's
 * servers. An edit changes the records in app_.servers first and then asks for a redraw, which
 * works out rows, costs and the wave summary from those records. refresh_plan keeps the target
 * settings and each server's cost, and update_row relies on both to redraw a single row without a
 * full pass. Start and cancel are handed to the monitor tab. Validation runs here, with its
 * live-account part on a background thread that posts its findings back.
 */
#include "tabs/plan_tab.h"

#include <QGroupBox>

#include "app/migration_app.h"
#include "constants.h"
#include "credentials_store/credentials_store.h"
#include "credentials_store/installer_setting.h"
#include "dialogs/combo_dialog.h"
#include "dialogs/simple_input_dialog.h"
#include "dialogs/text_viewer.h"
#include "orchestrator/prelaunch_checks.h"
#include "orchestrator/readiness.h"
#include "planning/plan_edits.h"
#include "planning/sync_schedule.h"
#include "sizing/sizing.h"
#include "tabs/agent_buttons.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_network.h"
#include "style_sheet.h"
#include "tabs/tab_frame.h"
#include "tabs/target_tab.h"
#include "util/number_format.h"
#include "widgets/accessible_names.h"
#include "app/revert_action.h"
#include "widgets/concurrency_box.h"
#include "widgets/wave_chooser.h"
#include "widgets/phase_controls.h"
#include "widgets/launch_check_boxes.h"

namespace varnmoor::gui {

namespace {

// Limits the warning dialog only; report_plan still logs every problem.
constexpr int MAX_PROBLEMS_SHOWN = 12;
constexpr std::size_t MAX_WAVES_SHOWN = 8;  // in the summary line; the rest are counted

// The order of the tests decides the tag: a completed or failed server keeps "ok" or "err" even
// when it has no target type, and "warn" marks only the remaining servers without one.
QString plan_tag(const SourceServer& server) {
  if (server.state == ServerState::COMPLETED) return QStringLiteral("ok");
  if (server.state == ServerState::FAILED || server.state == ServerState::TEST_FAILED) return QStringLiteral("err");
  if (server.target_instance_type.empty()) return QStringLiteral("warn");
  return {};
}

// A server with no target type is priced as an m5.large, so it still adds to the total while its
// row shows "(unset)" as the target.
double estimate_of(const SourceServer& server) {
  const std::string type = server.target_instance_type.empty() ? "m5.large" : server.target_instance_type;
  return sizing::monthly_estimate(type, server.total_disk_gb());
}

// The number of a chooser text without its unit suffix; `fallback` when empty.
double number_without(const QString& text, QChar suffix, double fallback) {
  // "8x" with suffix 'x' gives 8 and "25%" with suffix '%' gives 25. Text that is still not a
  // number once the suffix is cut gives the fallback as well.
  QString number = text.trimmed();
  if (number.endsWith(suffix)) number.chop(1);
  if (number.isEmpty()) return fallback;
  bool ok = false;
  const double value = number.toDouble(&ok);
  return ok ? value : fallback;
}

}  // namespace

// Writes the value without decimals and with a comma between groups of three digits. The minus
// sign is set aside first, because -123456 would otherwise come out as "-,123,456".
QString thousands(double value) {
  QString digits = qs(format_fixed(value, 0));
  const bool negative = digits.startsWith(QLatin1Char('-'));
  if (negative) digits.remove(0, 1);
  // Works from the right so that an insertion does not shift the positions still to come: 1234567
  // gets a comma at 4, then at 1, giving 1,234,567. Three digits or fewer start at 0 or below and
  // stay as they are.
  for (int at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return negative ? QStringLiteral("-") + digits : digits;
}

// The row is keyed by the server's uid, which update_row uses to replace or remove it. The cost
// also goes out as a number through `estimate`, which may be null, so that callers can add up
// costs without reading them back from the cell text.
TableRow plan_row(const SourceServer& server, const TargetConfig& target, double* estimate) {
  const double cost = estimate_of(server);
  if (estimate) *estimate = cost;
  const QString target_type =
      server.target_instance_type.empty() ? QStringLiteral("(unset)") : qs(server.target_instance_type);
  return TableRow{qs(server.uid()),
                  {qs(server.hostname), qs(server.type_label()), qs(server.spec_summary()), qs(to_string(server.method)),
                   target_type, thousands(cost), QString::number(server.wave), QString::number(server.priority),
                   qs(to_string(server.state)),
                   qs(planning::format_duration(planning::estimate_sync(server, target).seconds))},
                  plan_tag(server)};
}

PlanTab::PlanTab(MigrationApp& app) : QWidget(nullptr), app_(app) {
  QVBoxLayout* column = tab_column(this);
  auto* toolbar = new QHBoxLayout();
  toolbar->setSpacing(6);
  btn_right_size = add_button(this, toolbar, QStringLiteral("Right-size selection"), true);
  btn_set_type = add_button(this, toolbar, QStringLiteral("Set instance type"));
  btn_set_method = add_button(this, toolbar, QStringLiteral("Set method"));
  btn_set_wave = add_button(this, toolbar, QStringLiteral("Set wave"));
  btn_set_network = add_button(this, toolbar, QStringLiteral("Set network"));
  toolbar->addStretch(1);
  plan_cost = caption(this, {}, "sub");
  toolbar->addWidget(plan_cost);
  column->addLayout(toolbar);
  // The checks and the agents on a row of their own: one row of every action
  // would not fit the window's smallest size.
  auto* checks = new QHBoxLayout();
  checks->setSpacing(6);
  btn_validate = add_button(this, checks, QStringLiteral("Validate plan"));
  btn_agent_cmd = add_button(this, checks, QStringLiteral("Show agent command"));
  agent_buttons = new AgentButtons(app_, this, checks);
  checks->addStretch(1);
  column->addLayout(checks);
  wave_chooser = add_wave_chooser(this, column);

  // The keys, headings and widths are parallel lists of ten, in the same order as the cells built
  // by plan_row. A column added, dropped or moved here has to change there too.
  plan_tree =
      new ScrolledTree(this, {"hostname", "type", "spec", "method", "target", "cost", "wave", "prio", "state", "sync"},
                       {"Hostname", "Type", "Source spec", "Method", "Target instance", "Est. $/mo", "Wave", "Pri",
                        "State", "Est. sync"},
                       {150, 120, 180, 70, 130, 70, 50, 40, 150, 80}, 14, QStringLiteral("Migration plan"));
  plan_filter = new TableFilterBar(this, plan_tree, app_.servers, QStringLiteral("plan"));
  column->addWidget(plan_filter);
  column->addWidget(plan_tree, 1);
  plan_waves = caption(this, {}, "sub");
  plan_waves->setWordWrap(true);
  column->addWidget(plan_waves);
  column->addSpacing(2);
  // Comes after plan_waves exists, because the concurrency box connected in there writes the wave
  // summary into that label.
  build_run_frame(column);

  connect(btn_right_size, &QPushButton::clicked, this, &PlanTab::on_right_size);
  connect(btn_set_type, &QPushButton::clicked, this, &PlanTab::on_set_instance_type);
  connect(btn_set_method, &QPushButton::clicked, this, &PlanTab::on_set_method);
  connect(btn_set_wave, &QPushButton::clicked, this, &PlanTab::on_set_wave);
  connect(btn_set_network, &QPushButton::clicked, this, [this] { set_network_of_selection(app_); });
  connect(btn_agent_cmd, &QPushButton::clicked, this, &PlanTab::on_show_agent_cmd);
  connect(btn_validate, &QPushButton::clicked, this, &PlanTab::on_validate_plan);
  // A change of wave goes through the full refresh, since rows of the waves not shown are left out
  // of the table rather than hidden in it.
  connect(wave_chooser, &WaveChooser::shown_changed, this, &PlanTab::refresh_plan);
}

void PlanTab::build_run_frame(QVBoxLayout* column) {
  QGroupBox* group = framed_group(this, QStringLiteral(" Run "));
  auto* rows = new QVBoxLayout(group);
  rows->setContentsMargins(12, 8, 12, 8);
  auto* row = new QHBoxLayout;
  rows->addLayout(row);
  row->setSpacing(6);
  e_concurrency = new ConcurrencyBox(group);
  e_concurrency->setMinimumWidth(char_width(e_concurrency->font(), 5));
  cmb_speed = new QComboBox(group);
  // run_pace reads these texts back as numbers, so an entry here has to be a number followed by
  // 'x', and one in the failure list a number followed by '%'.
  cmb_speed->addItems({"1x", "4x", "8x", "20x", "60x"});
  cmb_speed->setCurrentText(QStringLiteral("8x"));
  cmb_fail = new QComboBox(group);
  cmb_fail->addItems({"0%", "10%", "25%", "50%"});
  for (QComboBox* combo : {cmb_speed, cmb_fail}) combo->setMinimumWidth(char_width(combo->font(), 8));
  btn_start = new QPushButton(QStringLiteral("Start migration"), group);
  make_accent(btn_start);
  btn_cancel = new QPushButton(QStringLiteral("Cancel all"), group);
  // No run is under way when the tab is built; set_run_buttons enables this once one is.
  btn_cancel->setEnabled(false);
  const std::pair<QString, QWidget*> options[] = {{QStringLiteral("Concurrency"), e_concurrency},
                                                  {QStringLiteral("Simulation speed"), cmb_speed},
                                                  {QStringLiteral("Injected failure rate"), cmb_fail}};
  for (const auto& [text, control] : options) {
    QLabel* label = caption(group, text);
    name_by_caption(label, control);
    row->addWidget(label);
    row->addWidget(control);
    row->addSpacing(control == cmb_fail ? 14 : 10);
  }
  row->addWidget(btn_start);
  row->addSpacing(2);
  row->addWidget(btn_cancel);
  row->addStretch(1);
  phase_controls = new PhaseControls(group);
  rows->addWidget(phase_controls, 0, Qt::AlignLeft);
  run_checks = new LaunchCheckBoxes(group);
  rows->addWidget(run_checks);
  column->addWidget(group);
  connect(phase_controls->btn_revert, &QPushButton::clicked, this, [this] { revert_selected(app_); });
  // tab_mon is looked up at the click, not when the connection is made, so the monitor tab need
  // not exist yet while this tab is being built.
  connect(btn_start, &QPushButton::clicked, this, [this] { app_.tab_mon->on_start(); });
  connect(btn_cancel, &QPushButton::clicked, this, [this] { app_.tab_mon->on_cancel_all(); });
  // Concurrency enters only the wave schedule, not the cells of plan_row, so the summary is
  // redrawn without rebuilding the table.
  connect(e_concurrency, &QSpinBox::valueChanged, this, [this] { show_wave_summary(); });
}

// Rebuilds the total, the cost cache and the table from the inventory. The total and the cache
// cover every server, whichever wave is shown; only the rows are filtered by the chooser.
void PlanTab::refresh_plan() {
  std::vector<TableRow> rows;
  rows.reserve(app_.servers.size());
  total_cost_ = 0.0;
  costs_.clear();
  // The form is read once and kept, so that all rows and the wave summary use the same settings.
  // update_row and show_wave_summary work from this copy, so a later change in the form reaches
  // them only after the next refresh.
  sync_target_ = app_.tab_target->read_target();
  wave_chooser->offer_waves_of(app_.servers.values());
  for (const SourceServer& server : app_.servers) {
    double cost = 0.0;
    TableRow row = plan_row(server, sync_target_, &cost);
    // The uid is read here, before the row is moved into the list below.
    costs_.insert(row.uid, cost);
    total_cost_ += cost;
    if (wave_chooser->shows(server)) rows.push_back(std::move(row));
  }
  plan_tree->set_rows(std::move(rows));
  show_total();
  show_wave_summary();
}

// Redraws one server using the target settings kept by the last refresh_plan. The wave summary is
// not recalculated here.
void PlanTab::update_row(const SourceServer& server) {
  double cost = 0.0;
  TableRow row = plan_row(server, sync_target_, &cost);
  // Moves the total by the difference only: a server going from 100 to 140 adds 40. A uid not in
  // the cache counts as 0 before, so its whole cost is added. The cache must be updated after this
  // line, or the old cost would be lost.
  total_cost_ += cost - costs_.value(row.uid, 0.0);
  costs_.insert(row.uid, cost);
  if (wave_chooser->shows(server)) {
    plan_tree->model->upsert(std::move(row));
  } else {
    // A server whose wave is not the one shown must not keep a row, for instance after it was
    // moved to another wave.
    plan_tree->model->remove(row.uid);
  }
  show_total();
}

// Turns the run controls into numbers: "8x" becomes a speed of 8 and "25%" a failure rate of 0.25.
// Unreadable texts fall back to a speed of 8 and a rate of 0.
RunPace PlanTab::run_pace() const {
  return {.concurrency = concurrency_of(e_concurrency->text()),
          .speed = number_without(cmb_speed->currentText(), QLatin1Char('x'), 8.0),
          .failure_rate = number_without(cmb_fail->currentText(), QLatin1Char('%'), 0.0) / 100.0};
}

void PlanTab::show_total() {
  plan_cost->setText(QStringLiteral("Estimated monthly run rate for all targets: $") + thousands(total_cost_));
}

// "Sync estimate at 1,000 Mbit/s, 3 at a time: wave 1: 3 servers, 9,600 GB, 9h 20m · ... · all waves 1d 5h"
void PlanTab::show_wave_summary() {
  if (app_.servers.empty()) {
    plan_waves->clear();
    return;
  }
  // The same reading of the box as in run_pace, so the estimate assumes the concurrency a run
  // would be given.
  const int concurrency = concurrency_of(e_concurrency->text());
  // The whole inventory is scheduled, not just the wave shown in the table.
  const planning::Schedule schedule =
      planning::schedule_waves(app_.servers.values(), sync_target_, {.concurrency = concurrency});
  QString text = QStringLiteral("Sync estimate at ") + thousands(schedule.uplink_mbps) + QStringLiteral(" Mbit/s");
  if (sync_target_.bandwidth_throttling_mbps > 0) {
    text += QStringLiteral(" (MGN at the target's ") + thousands(sync_target_.bandwidth_throttling_mbps) +
            QStringLiteral(" Mbit/s throttle)");
  }
  text += QStringLiteral(", ") + QString::number(concurrency) + QStringLiteral(" at a time: ");
  QStringList waves;
  for (const auto& wave : schedule.waves) {
    // With 11 waves, eight are written out, and the ninth pass adds "3 more wave(s)" and stops.
    // With exactly eight the loop ends without that note. The closing total comes from the
    // schedule and still covers the waves left out.
    if (static_cast<std::size_t>(waves.size()) == MAX_WAVES_SHOWN) {
      waves << QString::number(schedule.waves.size() - MAX_WAVES_SHOWN) + QStringLiteral(" more wave(s)");
      break;
    }
    waves << QStringLiteral("wave ") + QString::number(wave.wave) + QStringLiteral(": ") +
                 QString::number(wave.servers.size()) + QStringLiteral(" servers, ") + thousands(wave.data_gb) +
                 QStringLiteral(" GB, ") + qs(planning::format_duration(wave.duration_s));
  }
  plan_waves->setText(text + waves.join(QStringLiteral(" \u00b7 ")) + QStringLiteral(" \u00b7 all waves ") +
                      qs(planning::format_duration(schedule.total_s)));
}

// Start needs both conditions: no run under way, and no busy mark on the button itself. Without
// the second, the end of a run could enable a button that is still marked busy.
void PlanTab::set_run_buttons(bool running) {
  btn_start->setEnabled(!running && !app_.busy().busy(btn_start));
  btn_cancel->setEnabled(running);
}

void PlanTab::on_right_size() {
  std::vector<std::string> uids = app_.selected_servers();
  // Here an empty selection means the whole inventory, whereas the type, method and wave edits
  // stop with a notice.
  if (uids.empty()) {
    for (const SourceServer& server : app_.servers) uids.push_back(server.uid());
  }
  for (const std::string& uid : uids) planning::right_size_server(*app_.servers.find(uid));
  refresh_plan();
  app_.log(qs(planning::right_size_summary(uids.size())), LogLevel::SUCCESS);
}

void PlanTab::on_set_instance_type() {
  const std::vector<std::string> uids = app_.selected_servers();
  if (uids.empty()) {
    app_.prompts().info(&app_, QStringLiteral("Select one or more servers on the plan or inventory tab."));
    return;
  }
  QStringList types;
  for (const std::string& name : sizing::all_instance_types()) types << qs(name);
  ComboDialog dialog(&app_, QStringLiteral("Set target instance type"), QStringLiteral("Instance type"), types,
                     QStringLiteral("m5.large"));
  app_.prompts().run_modal(dialog);
  // An empty type is what the plan treats as unset, so an empty answer is dropped like a cancelled
  // dialog instead of clearing the servers' targets.
  if (!dialog.result || dialog.result->isEmpty()) return;
  const std::string type = ss(*dialog.result);
  for (const std::string& uid : uids) app_.servers.find(uid)->target_instance_type = type;
  refresh_plan();
  app_.log(qs(planning::instance_type_summary(type, uids.size())), LogLevel::SUCCESS);
}

void PlanTab::on_set_method() {
  const std::vector<std::string> uids = app_.selected_servers();
  if (uids.empty()) {
    app_.prompts().info(&app_, QStringLiteral("Select one or more servers first."));
    return;
  }
  ComboDialog dialog(&app_, QStringLiteral("Set migration method"), QStringLiteral("Method"), {"MGN", "VMIE", "EC2"},
                     QStringLiteral("MGN"));
  app_.prompts().run_modal(dialog);
  if (!dialog.result || dialog.result->isEmpty()) return;
  // The dialog's answer is text, so it is converted before any server is touched; a text that
  // names no method is logged and changes nothing.
  const std::optional<MigrationMethod> method = enum_from_value<MigrationMethod>(ss(*dialog.result));
  if (!method) {
    app_.log(QStringLiteral("Unknown migration method '") + *dialog.result +
                 QStringLiteral("' - choose MGN, VMIE or EC2. Nothing changed."),
             LogLevel::WARNING);
    return;
  }
  std::size_t count = 0;
  for (const std::string& uid : uids) {
    // A refusal concerns one server only: its reason is logged and the loop goes on. With five
    // servers selected and two refused, there are two warnings and the summary counts three.
    if (const auto refused = planning::set_method(*app_.servers.find(uid), *method)) {
      app_.log(qs(*refused), LogLevel::WARNING);
    } else {
      ++count;
    }
  }
  app_.refresh_tables();
  app_.log(qs(planning::method_summary(*method, count)), LogLevel::SUCCESS);
}

void PlanTab::on_set_wave() {
  const std::vector<std::string> uids = app_.selected_servers();
  if (uids.empty()) {
    app_.prompts().info(&app_, QStringLiteral("Select one or more servers first."));
    return;
  }
  SimpleInputDialog dialog(&app_, QStringLiteral("Set wave"),
                           {{QStringLiteral("Wave number"), QStringLiteral("1")},
                            {QStringLiteral("Priority (1 = first)"), QStringLiteral("5")}});
  app_.prompts().run_modal(dialog);
  if (!dialog.result) return;
  bool wave_ok = false;
  bool prio_ok = false;
  const int wave = (*dialog.result)[0].toInt(&wave_ok);
  const int priority = (*dialog.result)[1].toInt(&prio_ok);
  // Both numbers are checked before the loop, so an entry such as "1.5" or an empty field leaves
  // every server unchanged rather than setting half of the pair.
  if (!wave_ok || !prio_ok) {
    app_.prompts().warning(&app_, QStringLiteral("Wave and priority must be integers."));
    return;
  }
  for (const std::string& uid : uids) {
    SourceServer* server = app_.servers.find(uid);
    server->wave = wave;
    server->priority = priority;
  }
  app_.refresh_tables();
  app_.log(qs(planning::wave_summary(wave, priority, uids.size())), LogLevel::SUCCESS);
}

// Builds one block per server, made of a comment line naming the host and its system, the command,
// and a blank line. With nothing selected, the first server of the inventory stands as the
// example.
void PlanTab::on_show_agent_cmd() {
  std::vector<std::string> uids = app_.selected_servers();
  if (uids.empty()) {
    if (app_.servers.empty()) {
      app_.prompts().info(&app_, QStringLiteral("No servers in the inventory."));
      return;
    }
    uids.push_back(app_.servers.values().front().uid());
  }
  const std::shared_ptr<Provider> provider = app_.provider_or_simulated();
  // The installer address is set on the provider before the loop asks it for commands. The
  // provider's current address goes in along with the saved settings.
  provider->set_agent_installer_url(credentials_store::agent_installer_url_setting(credentials_store::load_settings(),
                                                                                   provider->agent_installer_url()));
  const std::string region = app_.tab_conn->region();
  QStringList lines;
  for (const std::string& uid : uids) {
    const SourceServer& server = *app_.servers.find(uid);
    lines << QStringLiteral("# ") + qs(server.hostname) + QStringLiteral(" (") + qs(server.os_name) + QLatin1Char(' ') +
                 qs(server.os_version) + QStringLiteral(")");
    lines << qs(provider->agent_install_command(server, region));
    lines << QString();
  }
  // show() returns at once, so the viewer is created on the heap; a local dialog would be
  // destroyed as this method ends.
  auto* viewer = new TextViewer(&app_, QStringLiteral("MGN replication agent install commands"), lines.join('\n'));
  viewer->show();
  app_.log(QStringLiteral("Agent install commands generated for ") + QString::number(uids.size()) +
           QStringLiteral(" server(s). Run them on each source host as an administrator/root."));
}

void PlanTab::on_validate_plan() { validate_plan(true); }

// Returns only what the engine's own validation found. On a live account the resource and quota
// findings arrive later and reach the operator through report_plan, so a caller must not take an
// empty result as the outcome of those checks.
std::vector<std::string> PlanTab::validate_plan(bool interactive) {
  OrchestratorOptions options;
  options.credentials = app_.credentials;
  // Read afresh from the form, not taken from sync_target_, so the check sees edits made since the
  // last refresh.
  options.target = app_.tab_target->read_target();
  const std::shared_ptr<Provider> provider = app_.provider_or_simulated();
  const Orchestrator engine(provider, options);
  const std::vector<SourceServer> servers = app_.servers.values();
  std::vector<std::string> problems = engine.validate(servers);
  // A simulated provider has no account to read, so the findings are complete and are reported
  // before returning.
  if (provider->is_simulated()) {
    report_plan(problems, interactive);
    return problems;
  }
  // The operator asked for the check: on the live account it also reads the
  // launch resources and the vCPU quotas, which may take up to an exchange's
  // deadline - off the window thread.
  app_.busy().begin(btn_validate);
  // Local copies for the lambdas below, which then capture the application pointer and the poster
  // instead of this tab.
  MigrationApp* app = &app_;
  const Poster post = app_.poster();
  // The task owns copies of the servers, target and problems and shares ownership of the provider,
  // because this method returns before it finishes and the inventory may be edited meanwhile. It
  // is mutable since it appends to its own copy of the problems.
  run_in_background([app, post, provider, servers, target = options.target, problems, interactive]() mutable {
    // A std::exception from either read becomes one more problem line, and findings already added
    // are kept. Control then still reaches the post below, which is what ends the busy mark on the
    // button.
    try {
      for (PlanProblem& problem : check_launch_resources(servers, target, *provider)) problems.push_back(std::move(problem.text));
      for (std::string& warning : quota_warnings(servers, target, *provider)) problems.push_back(std::move(warning));
    } catch (const std::exception& error) {
      problems.push_back("Could not read the account's vCPU quotas: " + describe_failure(error));
    }
    // Ending the busy mark, logging and opening dialogs all touch widgets, which Qt allows only on
    // the window thread, so they are posted rather than done in the task.
    post([app, problems = std::move(problems), interactive] {
      app->busy().end(app->tab_plan->btn_validate);
      app->tab_plan->report_plan(problems, interactive);
    });
  });
  return problems;
}

// Reached directly for a simulated provider and through the poster for a live one. The log gets
// the result in either mode; dialogs open only when `interactive` is set.
void PlanTab::report_plan(const std::vector<std::string>& problems, bool interactive) {
  if (problems.empty()) {
    app_.log(QStringLiteral("Plan is valid. Ready to migrate."), LogLevel::SUCCESS);
    if (interactive) app_.prompts().info(&app_, QStringLiteral("Plan is valid. Ready to migrate."));
    return;
  }
  QStringList shown;
  for (const std::string& problem : problems) {
    app_.log(QStringLiteral("Plan issue: ") + qs(problem), LogLevel::WARNING);
    // With 15 problems, all 15 are logged and the dialog lists the first 12.
    if (shown.size() < MAX_PROBLEMS_SHOWN) shown << qs(problem);
  }
  if (interactive) app_.prompts().warning(&app_, shown.join(QLatin1Char('\n')));
}

}  // namespace varnmoor::gui
