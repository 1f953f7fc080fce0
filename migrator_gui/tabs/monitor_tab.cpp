/*
 * Starts migration runs and shows how they go, with count tiles, an overall bar, a table of the
 * run's servers and the event log. A start gathers the servers, settles the questions, makes the
 * provider, opens the run's records and only then builds the orchestrator, so a refusal along the
 * way leaves little to undo. Live starts run on a background thread and post their outcome back to
 * the window thread; simulated ones start in place. The table follows `monitor_uids_`, the run's
 * servers in order, while their current records come from `app_.servers`. Project files are
 * guarded by a digest of the bytes last read or written.
 */
#include "tabs/monitor_tab.h"

#include <QGroupBox>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "app/migration_app.h"
#include "app/run_cancel.h"
#include "app/run_files.h"
#include "app/start_warning.h"
#include "backends/provider_factory.h"
#include "constants.h"
#include "models/project.h"
#include "orchestrator/continuation.h"
#include "orchestrator/duplicate_servers.h"
#include "orchestrator/live_run_question.h"
#include "orchestrator/run_settings.h"
#include "planning/sync_schedule.h"
#include "run_report/run_report.h"
#include "stdlib_aws/s3_transfer_settings.h"
#include "style_sheet.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/number_format.h"
#include "widgets/accessible_names.h"
#include "widgets/wave_chooser.h"
#include "widgets/wave_status_panel.h"
#include "tabs/agent_push_choice.h"
#include "widgets/launch_check_boxes.h"
#include "widgets/clickable_frame.h"
#include "widgets/split_panes.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/tab_frame.h"
#include "tabs/target_tab.h"

namespace varnmoor::gui {

namespace {

struct TileSpec {
  const char* name;
  const char* color;
};
// The names do more than label the tiles. They are the keys of `stat_labels`, which `update_stats`
// looks up by the same words, and apart from "Total" they are passed to the filter bar as states,
// so renaming one means changing those places too.
constexpr TileSpec TILES[] = {
    {"Total", DARK}, {"Running", ACCENT_DARK}, {"Migrated", OK_GREEN}, {"Failed", ERR_RED}, {"Queued", MUTED}};

// Any state without a case of its own gets the accent colour, so a newly added state looks like
// work under way until it is listed here.
QString monitor_tag(ServerState state) {
  switch (state) {
    case ServerState::COMPLETED:
      return QStringLiteral("ok");
    case ServerState::FAILED:
    case ServerState::TEST_FAILED:
      return QStringLiteral("err");
    case ServerState::CANCELLED:
      return QStringLiteral("muted");
    default:
      return QStringLiteral("accent");
  }
}

QString rounded_percent(double progress) { return qs(format_fixed(progress, 0)) + QLatin1Char('%'); }

// A server's row as its run goes.
TableRow progress_row(const SourceServer& server) {
  // The planned instance type wins. The image id stands in when no type is set.
  const QString target =
      !server.target_instance_type.empty() ? qs(server.target_instance_type) : qs(server.run->ami_id);
  // A status detail hides the last error, so the error text appears only while the detail is
  // empty.
  const QString detail =
      !server.run->status_detail.empty() ? qs(server.run->status_detail) : qs(server.run->last_error);
  return TableRow{qs(server.uid()),
                  {qs(server.hostname), qs(to_string(server.method)), qs(to_string(server.state)),
                   progress_cells(server.progress), target, detail},
                  monitor_tag(server.state)};
}

// The run-start row: "0%" + two blanks + one thin bar per five percent.
QString thin_bars(double progress) {
  // 45 percent gives 45 / 5 = 9 bars, and 4 percent gives none because the cast cuts off the
  // fraction. The lower bound keeps a negative progress from becoming a negative string length.
  const int bars = std::max(0, static_cast<int>(progress / 5));
  return rounded_percent(progress) + QStringLiteral("  ") + QString(bars, QChar(0x258F));
}

// MigrationProject::load of bytes already read (with the run journal beside them), failing with its messages.
MigrationProject project_from_text(const std::string& text, const std::string& path, std::vector<std::string>* notes) {
  return MigrationProject::from_file_text(text, path, notes);
}

// The window keeps one record per server (uid): loading a file that holds one
// twice would silently drop a copy, perhaps the one whose run created
// instances. Such a file is refused, naming the hosts, until one copy is removed.
void refuse_duplicate_servers(const MigrationProject& project, const std::string& path) {
  const std::vector<std::string> problems = duplicate_server_problems(project.servers);
  if (problems.empty()) return;
  std::string text = "cannot load project " + path + ": it holds a server more than once";
  for (const std::string& problem : problems) text += "\n" + problem;
  // Thrown rather than shown here, so that `on_load_project` reports it in the same box as an
  // unreadable file, before the inventory is touched.
  throw std::runtime_error(text);
}

// Says in a box (and, with `logged`, in the log) why a run did not start.
void refuse_start(MigrationApp& app, const QString& why, bool logged) {
  if (logged) app.log(QStringLiteral("Cannot start: ") + why, LogLevel::ERROR);
  app.prompts().error(&app, QStringLiteral("Cannot start:\n\n") + why);
}

// The upload bandwidth cap in bytes per second (0: none); absent, and said,
// when the target form's text is not a rate.
std::optional<std::uint64_t> upload_cap_of(MigrationApp& app, const TargetConfig& target) {
  // Zero is a real answer, meaning no cap, and differs from the absent value returned below.
  // Callers must test whether a value is present, not whether it is zero.
  if (target.upload_max_bandwidth.empty()) return 0;
  try {
    return parse_transfer_rate(target.upload_max_bandwidth, "The upload bandwidth cap on the Target Environment tab");
  } catch (const std::invalid_argument& error) {
    // Shown in the box but not logged: a mistyped rate is corrected in the form.
    refuse_start(app, qs(error.what()), false);
    return std::nullopt;
  }
}

// How many of the run resume and how many are already migrated, as a sentence; empty when none.
QString resume_note_of(const std::vector<SourceServer>& run) {
  // The two counts are taken separately over the servers about to run, and `resume_summary` turns
  // them into the sentence.
  const std::size_t resuming =
      static_cast<std::size_t>(std::count_if(run.begin(), run.end(), [](const SourceServer& s) { return is_interrupted(s); }));
  const std::size_t migrated = static_cast<std::size_t>(std::count_if(
      run.begin(), run.end(), [](const SourceServer& s) { return is_really_migrated(s); }));
  return qs(resume_summary(resuming, migrated));
}

// Whether the operator wants a live run of `count` servers: it needs keys
// tested in the target's region, and the question names the selection
// (`taken`) and ends in `note_suffix`.
bool live_start_confirmed(MigrationApp& app, std::size_t count, const QString& taken, const TargetConfig& target,
                          const QString& note_suffix) {
  // The keys come from the last tested connection, not from the form, which is why the message
  // sends the user to the test.
  if (!app.credentials.has_static_keys()) {
    app.prompts().error(&app, QStringLiteral("Live AWS mode needs an access key ID and secret. Test the connection first."));
    return false;
  }
  // The live backend works in the tested credentials' region; the question
  // names the form's region, so the two must agree before anything is asked.
  if (target.region != app.credentials.region) {
    app.prompts().error(&app, QStringLiteral("The region field says ") + qs(target.region) +
                                  QStringLiteral(" but the connection was tested in ") + qs(app.credentials.region) +
                                  QStringLiteral(". Test the connection again in the region to migrate to."));
    return false;
  }
  // The selection sentence is set off by a blank line, and left out entirely when there is none,
  // so the question has no stray gap.
  const QString taken_line = taken.isEmpty() ? QString() : QStringLiteral("\n\n") + taken;
  return app.prompts().ask_yes_no_default_no(&app, qs(live_run_question(count, target.region)) + taken_line +
                                                       note_suffix);
}

// The backend of the run in the window's mode; empty, and said, when it cannot be made.
std::shared_ptr<Provider> run_provider(MigrationApp& app, const RunPace& pace, std::uint64_t upload_cap) {
  // Reading the options and making the provider both sit inside the try block, so a failure in
  // either ends as a refusal and an empty pointer instead of leaving `on_start` by an exception.
  try {
    ProviderOptions provider_options = app.provider_options(pace.failure_rate, pace.speed);
    // The cap is set per run, on top of the options the window builds from the pace.
    provider_options.s3_transfer.max_bandwidth = upload_cap;
    return provider_factory(app.mode_word(), app.credentials, provider_options);
  } catch (const std::exception& error) {
    refuse_start(app, qs(describe_failure(error)), true);
    return nullptr;
  }
}

// The run's locks and journal on the project's file (which must still hold
// what this window last read or wrote there) or on a new autosave file; empty,
// and said, when another run holds the file or it changed.
std::unique_ptr<RunRecords> open_run_records(MigrationApp& app, MigrationProject project) {
  try {
    // A project that was never loaded or saved has no path, so its run gets an autosave file named
    // from the project and the current time.
    const std::filesystem::path destination = app.project_path.isEmpty() ? autosave_path(project.name, now_epoch())
                                                                          : std::filesystem::path(ss(app.project_path));
    // Made before the digest is compared, and handed the project only after that check passes. If
    // a later step throws, the unique_ptr destroys the records object on the way out.
    auto records = std::make_unique<RunRecords>(destination);
    // A file this window read or wrote must still hold those bytes; an autosave file is new.
    if (!app.project_path.isEmpty()) check_unchanged_on_disk(destination, app.project_digest);
    records->keep(std::move(project));
    return records;
  } catch (const ProjectChangedOnDisk& error) {
    // Here the log and the box carry the same text. The general handler below differs: it logs the
    // fuller description and shows just the exception's message.
    refuse_start(app, qs(error.what()), true);
  } catch (const std::exception& error) {
    app.log(QStringLiteral("Cannot start: ") + qs(describe_failure(error)), LogLevel::ERROR);
    app.prompts().error(&app, QStringLiteral("Cannot start:\n\n") + qs(error.what()));
  }
  // Both handlers have already told the user why, so the caller only has to stop.
  return nullptr;
}

// The live account's vCPU quotas are read as the run starts, which may take up
// to an exchange's deadline: the start runs off the window thread.
void start_in_background(MigrationApp& app, const std::vector<SourceServer>& run) {
  // Marks the Start button busy before the thread exists. `on_start` checks that mark, so a second
  // click during a slow start is turned away.
  app.busy().begin(app.tab_plan->btn_start);
  MigrationApp* window = &app;
  const Poster post = app.poster();
  // The thread holds its own shared pointer to the orchestrator and its own copy of the servers,
  // because `on_start` returns, and its local vector goes, while the start is still under way.
  run_in_background([window, post, engine = app.orchestrator, run, closed = app.closed_flag()] {
    if (closed->is_set()) return;  // the window went before the start began
    try {
      const int queued = engine->start(run);
      // The flag is read again because `start` can take a while. Without this second look, a
      // window closed in the meantime would leave the servers queued with nobody watching.
      if (closed->is_set()) engine->cancel_all();  // the window went while the run was starting
      // Widgets belong to the window thread, so the busy mark and the tab are touched only inside
      // the posted function. Both outcomes clear the mark, or the button would stay blocked.
      post([window, queued] {
        window->busy().end(window->tab_plan->btn_start);
        window->tab_mon->on_started(queued);
      });
    } catch (const std::exception& error) {
      // An AWSError is shown in its own words; other exceptions go through `describe_failure`
      // first.
      const QString message = qs(dynamic_cast<const AWSError*>(&error) ? error.what() : describe_failure(error));
      post([window, message] {
        window->busy().end(window->tab_plan->btn_start);
        window->tab_mon->on_refused(message);
      });
    }
  });
}

}  // namespace

std::vector<SourceServer> wave_order(const InventoryMap& servers) { return planning::in_run_order(servers.values()); }

// Reads the concurrency field leniently: " 8 " gives 8, an empty or non-numeric text gives 3, and
// "0" or "-2" is raised to 1 so that at least one server can be worked on.
int concurrency_of(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok) return 3;
  return std::max(1, value);
}

// Draws ten cells, one for each full ten percent: 45 gives 4 filled and 6 empty cells, then "45%".
// Both counts are held at zero or more, so a value below 0 or above 100 cannot produce a negative
// string length.
QString progress_cells(double progress) {
  const int filled = std::max(0, static_cast<int>(progress / 10));
  const int empty = std::max(0, 10 - filled);
  return QString(filled, QChar(0x2588)) + QString(empty, QChar(0x2591)) + QLatin1Char(' ') + rounded_percent(progress);
}

// Widgets appear in the order they are added to the column. The table is created early, since the
// wave chooser's signal leads to `refill_monitor`, which writes to it, but it gets its place on
// screen later, inside the splitter.
MonitorTab::MonitorTab(MigrationApp& app) : QWidget(nullptr), app_(app) {
  QVBoxLayout* column = tab_column(this);
  build_tiles(column);
  overall = new QProgressBar(this);
  overall->setRange(0, 100);
  overall->setValue(0);
  overall->setTextVisible(false);
  name_control(overall, QStringLiteral("Overall progress"));
  column->addWidget(overall);
  mon_tree = new ScrolledTree(this, {"hostname", "method", "state", "progress", "target", "detail"},
                              {"Hostname", "Method", "State", "Progress", "Target", "Detail"},
                              {140, 60, 150, 150, 150, 380}, 9, QStringLiteral("Migration progress"));
  wave_status = new WaveStatusPanel(this);
  column->addWidget(wave_status);
  wave_chooser = add_wave_chooser(this, column);
  connect(wave_chooser, &WaveChooser::shown_changed, this, &MonitorTab::refill_monitor);
  lbl_interrupted = new QLabel(this);
  lbl_interrupted->setWordWrap(true);
  // Stays hidden until `show_interrupted` finds servers to mention.
  lbl_interrupted->hide();
  name_control(lbl_interrupted, QStringLiteral("Interrupted servers"));
  column->addWidget(lbl_interrupted);
  splitter = vertical_splitter(this, column, QStringLiteral("Monitor table and event log"));
  mon_filter = new TableFilterBar(this, mon_tree, app_.servers, QStringLiteral("monitor"));
  btn_cancel_selected = add_button(this, mon_filter->row(), QStringLiteral("Cancel selected"));
  connect(btn_cancel_selected, &QPushButton::clicked, this, &MonitorTab::on_cancel_selected);
  splitter->addWidget(stacked_pane(this, mon_filter, mon_tree));
  build_log_group(splitter);
}

void MonitorTab::build_tiles(QVBoxLayout* column) {
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  for (const TileSpec& tile : TILES) {
    auto* frame = new QFrame(this);
    set_role(frame, "tile");
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(14, 6, 14, 6);
    inner->setSpacing(0);
    auto* number = new QLabel(QStringLiteral("0"), frame);
    number->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 16pt;").arg(tile.color));
    auto* name = new QLabel(QString::fromLatin1(tile.name), frame);
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 8pt;").arg(MUTED));
    inner->addWidget(number);
    inner->addWidget(name);
    // The Total tile stands for no single state, so a click on it asks the filter for "All".
    const QString shows = QLatin1String(tile.name) == QLatin1String("Total") ? QStringLiteral("All") : QString::fromLatin1(tile.name);
    // The tiles are built before `mon_filter` exists. That works because the lambda captures
    // `this` and reads the member only when a tile is clicked.
    make_clickable(frame, QStringLiteral("Show ") + shows + QStringLiteral(" servers"), [this, shows] {
      mon_filter->show_state(shows);
    });
    row->addWidget(frame);
    stat_labels.insert(QString::fromLatin1(tile.name), number);
  }
  row->addStretch(1);
  column->addLayout(row);
}

void MonitorTab::build_log_group(QSplitter* split) {
  QGroupBox* group = framed_group(this, QStringLiteral(" Event log "));
  auto* inner = new QVBoxLayout(group);
  inner->setContentsMargins(6, 6, 6, 6);
  log_tools = new LogFilterBar(group, app_.log_text);
  inner->addWidget(log_tools);
  // The log widget is made by the window, which writes to it from elsewhere too. Giving it this
  // parent places it in the group, and under Qt's rules the group then deletes it.
  app_.log_text->setParent(group);
  // Keeps at least twelve lines of the log's own font in height, so the splitter cannot squeeze it
  // to nothing.
  app_.log_text->setMinimumHeight(QFontMetrics(app_.log_text->font()).lineSpacing() * 12);
  inner->addWidget(app_.log_text, 1);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(6);
  btn_save_log = add_button(group, buttons, QStringLiteral("Save log"));
  btn_save_report = add_button(group, buttons, QStringLiteral("Save report"));
  btn_clear_log = add_button(group, buttons, QStringLiteral("Clear log"));
  btn_save_project = add_button(group, buttons, QStringLiteral("Save project"));
  btn_load_project = add_button(group, buttons, QStringLiteral("Load project"));
  buttons->addStretch(1);
  inner->addLayout(buttons);
  split->addWidget(group);
  // Saving and clearing the log are the window's own slots; the report and project buttons are
  // handled by this tab.
  connect(btn_save_log, &QPushButton::clicked, &app_, &MigrationApp::on_save_log);
  connect(btn_clear_log, &QPushButton::clicked, &app_, &MigrationApp::clear_log);
  connect(btn_save_report, &QPushButton::clicked, this, &MonitorTab::on_save_report);
  connect(btn_save_project, &QPushButton::clicked, this, &MonitorTab::on_save_project);
  connect(btn_load_project, &QPushButton::clicked, this, &MonitorTab::on_load_project);
}

// Goes from the cheapest refusals to the lasting steps: no second run, some servers to migrate,
// the questions, the provider, the agent choice, then the records and the orchestrator. Every
// return before the records are opened leaves no run file behind. After that point a failed start
// has to pass through `on_refused`, which finishes the records.
void MonitorTab::on_start() {
  // The last run's records stay until the pump has handled its end (written
  // them out and released the lock), which may come a tick after the engine stops.
  if ((app_.orchestrator && app_.orchestrator->running()) || app_.run_records ||
      app_.busy().busy(app_.tab_plan->btn_start)) {
    app_.prompts().info(&app_, QStringLiteral("A migration is already running."));
    return;
  }
  std::vector<SourceServer> run;
  const Selection selection = app_.selection();
  const std::vector<std::string>& selected = selection.uids;
  // Copies the records, so the run starts from the servers as they are now, in the order of the
  // selection.
  for (const std::string& uid : selected) run.push_back(*app_.servers.find(uid));
  const std::optional<int> wave = app_.tab_plan->wave_chooser->shown_wave();
  // With nothing selected, the run is what the plan tab's wave chooser shows, in run order. An
  // explicit selection is taken whole, whichever wave is on show.
  if (selected.empty()) run = servers_shown(wave_order(app_.servers), *app_.tab_plan->wave_chooser);
  if (run.empty()) {
    app_.prompts().info(&app_, QStringLiteral("Add servers to the inventory first."));
    app_.nb->setCurrentWidget(app_.tab_inv);
    return;
  }
  if (!confirm_simulated_start(app_, run)) return;
  const QString resume_note = resume_note_of(run);
  const QString note_suffix = resume_note.isEmpty() ? QString() : QStringLiteral("\n\n") + resume_note;
  // The selection may sit on a tab out of view: the start says which servers it took.
  const QString taken = selected.empty() ? shown_wave_taken(run.size(), wave)
                                         : QStringLiteral("Migrating ") + describe_selection(selection, app_.servers);
  // Asked only when no server was selected, because then the user has not said which ones to take.
  // A selection is named in the live question or the log instead.
  if (selected.empty() && !app_.prompts().ask_yes_no(&app_, migrate_shown_question(run.size(), wave, note_suffix))) {
    return;
  }
  // Read once and used for the cap, the region check, the project and the orchestrator, so the run
  // uses the values that were checked.
  const TargetConfig target = app_.tab_target->read_target();
  const std::optional<std::uint64_t> upload_cap = upload_cap_of(app_, target);
  // Tests for presence: an uncapped upload holds 0 and passes.
  if (!upload_cap) return;
  const bool simulated = app_.simulated_mode();
  const RunPace pace = app_.tab_plan->run_pace();
  if (!simulated && !live_start_confirmed(app_, run.size(), taken, target, note_suffix)) return;
  // Said in the log when no question said it.
  if (!selected.empty() && simulated && !resume_note.isEmpty()) app_.log(resume_note, LogLevel::INFO);
  const std::shared_ptr<Provider> provider = run_provider(app_, pace, *upload_cap);
  if (!provider) return;
  AgentPush push_agent;
  // The agent choice needs the provider, so it follows it. Giving up here still costs nothing, as
  // no records are open yet.
  if (!agent_push_for_run(app_, provider, push_agent)) return;

  // The run's records go to the project's file, else to an autosave file, from
  // the start; another run of the same file is refused before anything is sent.
  MigrationProject project = current_project();
  // `current_project` reads the form afresh, so the target checked above is put back over it.
  project.target = target;
  project.run_id = new_id("run");
  // Copied out because the project is moved into the records on the next line, while the
  // orchestrator still needs the id.
  const std::string run_id = project.run_id;
  app_.run_records = open_run_records(app_, std::move(project));
  if (!app_.run_records) return;
  app_.log(QStringLiteral("Run records are kept in ") + qs(app_.run_records->destination().string()), LogLevel::INFO);
  if (!taken.isEmpty()) app_.log(taken, LogLevel::INFO);
  const RunSettings settings{.steps = app_.tab_conn->run_steps(),
                             .concurrency = pace.concurrency,
                             .speed = pace.speed,
                             .stop_after = app_.tab_plan->phase_controls->stop_after(),
                             .archive = app_.tab_plan->phase_controls->archive(),
                             .checks = app_.tab_plan->run_checks->options()};
  // The options take the journal of the records just opened, which is why the records must exist
  // first. The orchestrator and the project file also share the same run id.
  OrchestratorOptions options =
      orchestrator_options(settings, app_.credentials, target, app_.run_records->journal(), run_id);
  options.push_agent = std::move(push_agent);
  app_.orchestrator = std::make_shared<Orchestrator>(provider, std::move(options));
  app_.target = target;
  // The table is filled before the engine starts, so the first progress updates find the run's
  // servers already listed in order.
  refresh_monitor(run);

  if (simulated) {  // the simulated account is asked nothing as a run starts
    try {
      // Runs on the window thread, so the outcome is handled by direct calls instead of posts.
      on_started(app_.orchestrator->start(run));
    } catch (const AWSError& error) {
      on_refused(qs(error.what()));
    }
    return;
  }
  start_in_background(app_, run);
}

std::unique_ptr<RunRecords> MonitorTab::open_records(MigrationProject project) {
  return open_run_records(app_, std::move(project));
}

void MonitorTab::on_started(int queued) {
  // Asks the engine instead of assuming a run: for a live start this arrives as a posted call, and
  // a short run may already be over.
  app_.tab_plan->set_run_buttons(app_.orchestrator && app_.orchestrator->running());
  app_.nb->setCurrentWidget(this);
  app_.log(QStringLiteral("Queued ") + QString::number(queued) + QStringLiteral(" server(s) for migration"),
           LogLevel::SUCCESS);
}

void MonitorTab::on_refused(const QString& reason) {
  // The records were opened before the start was tried, and `on_start` turns away new runs while
  // `run_records` is set. Finishing them first lets the user correct the cause and start again.
  app_.finish_run_records(false);
  app_.log(QStringLiteral("Refused to start: ") + reason, LogLevel::ERROR);
  app_.prompts().error(&app_, QStringLiteral("Cannot start:\n\n") + reason);
}

void MonitorTab::on_cancel_all() { confirm_cancel_all(app_); }

// Works on the rows selected in this table, not on the window-wide selection that a start uses.
void MonitorTab::on_cancel_selected() { cancel_selected(app_, mon_tree->selected_uids()); }

// Makes `run` the monitor's list and draws it as not yet moving, with thin bars and no colour tag.
// The vector keeps the order and the set answers membership quickly, so the two must be changed
// together.
void MonitorTab::refresh_monitor(const std::vector<SourceServer>& run) {
  monitor_uids_.clear();
  monitor_members_.clear();
  wave_chooser->offer_waves_of(app_.servers.values());
  std::vector<TableRow> rows;
  rows.reserve(run.size());
  for (const SourceServer& server : run) {
    monitor_uids_.push_back(server.uid());
    monitor_members_.insert(qs(server.uid()));
    // A server outside the chosen wave gets no row but is already recorded above, so
    // `refill_monitor` can bring it in when the chooser changes.
    if (!wave_chooser->shows(server)) continue;
    rows.push_back(
        TableRow{qs(server.uid()),
                 {qs(server.hostname), qs(to_string(server.method)), qs(to_string(server.state)),
                  thin_bars(server.progress), qs(server.target_instance_type), qs(server.run->status_detail)},
                 {}});
  }
  mon_tree->set_rows(std::move(rows));
}

void MonitorTab::update_monitor_row(const SourceServer& server) {
  // A server that was not part of the list joins at its end the first time it reports. This
  // precedes the wave test so that a hidden server is remembered too.
  if (!monitor_members_.contains(qs(server.uid()))) {
    monitor_uids_.push_back(server.uid());
    monitor_members_.insert(qs(server.uid()));
  }
  if (!wave_chooser->shows(server)) return;
  mon_tree->model->upsert(progress_row(server));
}

void MonitorTab::refill_monitor() {
  std::vector<TableRow> rows;
  for (const std::string& uid : monitor_uids_) {
    // Uids whose server has since left the inventory are skipped. The rest are drawn from their
    // current records, not from the copies the run began with.
    const SourceServer* server = app_.servers.find(uid);
    if (server && wave_chooser->shows(*server)) rows.push_back(progress_row(*server));
  }
  mon_tree->set_rows(std::move(rows));
}

void MonitorTab::update_stats() {
  ServerCounts& counts = app_.counts();
  // The refresh must come first, as the tile texts and the mean below are read from these counts.
  counts.refresh(app_.servers);
  stat_labels[QStringLiteral("Total")]->setText(QString::number(counts.total()));
  stat_labels[QStringLiteral("Running")]->setText(QString::number(counts.count(Tile::Running)));
  stat_labels[QStringLiteral("Migrated")]->setText(QString::number(counts.count(Tile::Migrated)));
  stat_labels[QStringLiteral("Failed")]->setText(QString::number(counts.count(Tile::Failed)));
  stat_labels[QStringLiteral("Queued")]->setText(QString::number(counts.count(Tile::Queued)));
  // The guard leaves the bar as it was when there are no servers to average. Otherwise the mean is
  // rounded to a whole percent, so 62.5 shows as 63.
  if (counts.total() > 0) overall->setValue(static_cast<int>(std::lround(counts.mean_progress())));
  show_waves();
}

void MonitorTab::show_waves() {
  wave_status->show_status(app_.servers.values());
  wave_chooser->offer_waves_of(app_.servers.values());
}

void MonitorTab::on_save_project() {
  const QString suggested = qs(app_.target.region) + QStringLiteral("-migration.json");
  const QString path =
      app_.prompts().save_file(&app_, QStringLiteral("Save project"), suggested, QStringLiteral("Migration project (*.json)"),
                               QStringLiteral("json"));
  if (path.isEmpty()) return;
  // Over the window's own file that another process changed since (a run from
  // the command line writing its records), a save would lose what that wrote.
  const bool own_run_writes_it =
      app_.run_records && app_.run_records->destination() == std::filesystem::path(ss(path));
  // The question is for a file the window already knows and no run of its own is writing. During
  // such a run the file is expected to differ from the stored digest, so asking would be a false
  // alarm.
  if (path == app_.project_path && !own_run_writes_it) {
    const std::optional<std::string> on_disk = file_digest(ss(path));
    // When no digest can be had for the file, there is nothing to compare and the save goes ahead.
    // The default answer is no, which keeps the other program's data.
    if (on_disk && *on_disk != app_.project_digest &&
        !app_.prompts().ask_yes_no_default_no(
            &app_, QStringLiteral("The project file ") + path +
                       QStringLiteral(" changed on disk since this window loaded or saved it (a run from the command "
                                      "line may have changed it). Replace it with this window's copy? What the other "
                                      "program wrote there would be lost; load it again (Load project) to keep it."))) {
      return;
    }
  }
  MigrationProject project = current_project();
  try {
    project.save(ss(path));
  } catch (const std::exception& error) {
    app_.log(QStringLiteral("Could not save the project: ") + qs(describe_failure(error)), LogLevel::ERROR);
    app_.prompts().error(&app_, QStringLiteral("Could not save the project:\n") + qs(error.what()));
    return;
  }
  // Path and digest change together, and only after the save succeeded. `open_run_records` later
  // compares the file with this digest, so a stale one would make the next start refuse.
  app_.project_path = path;
  app_.project_digest = content_digest(project.to_text());  // the bytes save() wrote
  app_.log(QStringLiteral("Project saved to ") + path + QStringLiteral(" (") + QString::number(project.servers.size()) +
               QStringLiteral(" servers)"),
           LogLevel::SUCCESS);
}

MigrationProject MonitorTab::current_project() const {
  MigrationProject project;
  project.name = app_.project_name;
  // Keys the loaded file held but this program does not know are carried along, so saving the
  // project does not drop them.
  project.unknown_keys = app_.project_unknown_keys;
  project.servers = app_.servers.values();
  project.target = app_.tab_target->read_target();
  project.mode = app_.simulated_mode() ? "simulated" : "live";
  return project;
}

void MonitorTab::on_save_report() {
  const QString suggested = qs(app_.target.region) + QStringLiteral("-run-report.html");
  const QString path = app_.prompts().save_file(&app_, QStringLiteral("Save report"), suggested,
                                                QStringLiteral("Run report (*.html)"), QStringLiteral("html"));
  if (path.isEmpty()) return;
  // The servers of the monitor's run, in its order; the whole inventory before any run.
  std::vector<SourceServer> servers;
  for (int r = 0; r < mon_tree->model->rowCount(); ++r) {
    // The rows supply only the order and the uids. The report uses the full records from the
    // inventory and skips a server that is no longer there.
    if (const SourceServer* server = app_.servers.find(ss(mon_tree->model->row(r).uid))) servers.push_back(*server);
  }
  if (mon_tree->model->rowCount() == 0) servers = wave_order(app_.servers);
  report::RunReport run{.project_name = MigrationProject{}.name,
                        .mode = app_.simulated_mode() ? "simulated" : "live",
                        .region = app_.target.region,
                        .generated_at = now_epoch(),
                        .servers = std::move(servers),
                        .error_lines = report::error_lines_of_log(ss(app_.log_text->toPlainText()))};
  try {
    // The page is rendered inside the try block as well, so a failure in rendering or in writing
    // ends in the same message.
    write_file_atomic(ss(path), report::render_html(run));
  } catch (const std::exception& error) {
    app_.log(QStringLiteral("Could not save the report: ") + qs(describe_failure(error)), LogLevel::ERROR);
    app_.prompts().error(&app_, QStringLiteral("Could not save the report:\n") + qs(error.what()));
    return;
  }
  app_.log(QStringLiteral("Run report saved to ") + path + QStringLiteral(" (") + QString::number(run.servers.size()) +
               QStringLiteral(" servers)"),
           LogLevel::SUCCESS);
}

void MonitorTab::on_load_project() {
  const QString path =
      app_.prompts().open_file(&app_, QStringLiteral("Load project"), QStringLiteral("Migration project (*.json);;All files (*.*)"));
  if (path.isEmpty()) return;
  MigrationProject project;
  std::vector<std::string> notes;  // values the file held that this version could not read
  std::string text;                // read once: the digest must be of the bytes parsed
  try {
    text = read_file(ss(path));
    project = project_from_text(text, ss(path), &notes);
    refuse_duplicate_servers(project, ss(path));
  } catch (const std::exception& error) {
    app_.prompts().error(&app_, QStringLiteral("Could not load the project:\n") + qs(error.what()));
    return;
  }
  // Reached only once the file was read, parsed and found free of duplicates, so a failed load
  // leaves the current inventory in place.
  app_.servers.clear();
  for (const SourceServer& server : project.servers) app_.servers.put(server);
  app_.project_path = path;
  // Taken from the text that was parsed, not from a second read, so a change made to the file in
  // between is noticed at the next save or start.
  app_.project_digest = content_digest(text);
  app_.project_name = project.name;
  app_.project_unknown_keys = project.unknown_keys;
  app_.refresh_tables();
  app_.tab_target->show_project_target(project.target);
  app_.log(QStringLiteral("Loaded project '") + qs(project.name) + QStringLiteral("' with ") +
               QString::number(project.servers.size()) + QStringLiteral(" server(s)"),
           LogLevel::SUCCESS);
  for (const std::string& note : notes) app_.log(QStringLiteral("Project file: ") + qs(note), LogLevel::WARNING);
  show_interrupted(project.servers);
}

// Points out the servers a loaded project left half done and lists them in the monitor.
void MonitorTab::show_interrupted(const std::vector<SourceServer>& servers) {
  std::vector<SourceServer> interrupted;
  for (const SourceServer& server : servers) {
    if (is_interrupted(server)) interrupted.push_back(server);
  }
  if (interrupted.empty()) {
    // Clears what an earlier project may have left in the label. The monitor's table is not
    // touched on this path.
    lbl_interrupted->clear();
    lbl_interrupted->hide();
    return;
  }
  const QString text = QString::number(interrupted.size()) +
                       QStringLiteral(" server(s) of this project were interrupted; Start migration resumes them "
                                      "where they stopped.");
  app_.log(text, LogLevel::WARNING);
  lbl_interrupted->setText(text);
  lbl_interrupted->show();
  // Lists the interrupted servers alone, though the rest of the project is in the inventory. This
  // replaces the monitor's previous list.
  refresh_monitor(interrupted);
}

}  // namespace varnmoor::gui
