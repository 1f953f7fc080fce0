/*
 * Builds the main window and brings the results of background work into it. A timer on the window
 * thread drains the queued callbacks and then the engine's events: server snapshots are gathered
 * per tick, written to the inventory and redrawn in one flush, while log lines go to the event log
 * and the status bar. The end of a run saves its records and releases the project lock. Header,
 * tabs and footer must exist before the settings load, because loading fills tab fields and writes
 * log lines. Closing saves the settings, cancels a running engine and closes the provider.
 */
#include "app/migration_app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>

#include "app/find_keys.h"
#include "app/splitter_setting.h"
#include "backends/provider_factory.h"
#include "constants.h"
#include "credentials_store/credentials_store.h"
#include "models/log_record.h"
#include "style_sheet.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "widgets/accessible_names.h"

namespace varnmoor::gui {

namespace {

// About eight ticks a second; a posted callback waits up to roughly this long before it runs.
constexpr int PUMP_PERIOD_MS = 120;
constexpr int STATUS_MAX_CHARS = 150;

// Light shades, because the log's background is dark. The default covers INFO.
QColor level_color(LogLevel level) {
  switch (level) {
    case LogLevel::SUCCESS:
      return QColor("#4ade80");
    case LogLevel::WARNING:
      return QColor("#fbbf24");
    case LogLevel::ERROR:
      return QColor("#f87171");
    case LogLevel::DEBUG:
      return QColor("#94a3b8");
    default:
      return QColor("#e2e8f0");
  }
}

// The short kind name of a failure that is not an AWSError.
QString failure_text(const std::exception& error) { return qs(describe_failure(error)); }

// What the one-line status bar shows of a log message: its first line (a
// message may carry a whole command), at most STATUS_MAX_CHARS long.
QString status_text(const QString& message) {
  // The earlier of the two breaks wins: for "a\r\nb" the line feed sets the end to 2, the carriage
  // return then to 1, and "a" remains. A message that begins with a break gives an empty status.
  qsizetype end = message.size();
  for (const QChar line_break : {QLatin1Char('\n'), QLatin1Char('\r')}) {
    const qsizetype at = message.indexOf(line_break);
    if (at >= 0 && at < end) end = at;
  }
  return message.left(std::min<qsizetype>(end, STATUS_MAX_CHARS));
}

}  // namespace

// The queue and the prompter are made in the initialiser list, so both exist before any tab is
// constructed with a reference to this window.
MigrationApp::MigrationApp(QWidget* parent)
    : QMainWindow(parent), ui_queue(std::make_shared<UiQueue>()), prompter_(std::make_unique<Prompter>()) {
  install_accessibility();  // before the first widget, so every one gets its interface
  // The sheet applies to the whole application, so one that is already set is left alone.
  if (qApp->styleSheet().isEmpty()) qApp->setStyleSheet(build_style_sheet());
  setWindowTitle(APP_NAME + QStringLiteral(" v") + VERSION);
  resize(1360, 860);
  setMinimumSize(1100, 700);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setCentralWidget(central);
  // Each step appends to the central layout, so the order of these calls is the order on screen
  // from top to bottom.
  build_header(central);
  build_body(central);
  build_footer(central);

  load_settings();
  log(QStringLiteral("Welcome. Choose a mode in the top right, then enter AWS credentials on the AWS Connection tab."));
  // A credential store that cannot be reached costs a warning in the log, and the window still
  // opens.
  try {
    const QString folder = QString::fromStdString(credentials_store::app_dir().string());
    const QString available = credentials_store::encryption_available() ? QStringLiteral("True") : QStringLiteral("False");
    log(QStringLiteral("Credential store: ") + folder + QStringLiteral(" (Fernet encryption available: ") + available +
            QStringLiteral(")"),
        LogLevel::DEBUG);
  } catch (const std::exception& error) {
    log(QStringLiteral("Credential store unavailable: ") + failure_text(error) +
            QStringLiteral(" - check that the home folder is writable."),
        LogLevel::WARNING);
  }

  add_tab_shortcuts();
  install_find_keys(*this);
  // Handles what was queued during construction at once, instead of one timer period later.
  drain_events();
  connect(&pump_timer_, &QTimer::timeout, this, &MigrationApp::drain_events);
  pump_timer_.start(PUMP_PERIOD_MS);
}

MigrationApp::~MigrationApp() {
  pump_timer_.stop();
  // The engine's workers end (cancelled) before the run's records are written
  // out and its lock released.
  orchestrator.reset();
  run_records.reset();
}

void MigrationApp::build_header(QWidget* central) {
  auto* header = new QFrame(central);
  header->setObjectName(QStringLiteral("header"));
  header->setFixedHeight(58);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 12, 0);
  row->setSpacing(0);

  auto* title = new QLabel(QStringLiteral("  ") + APP_NAME, header);
  title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 13pt;"));
  auto* version = new QLabel(QStringLiteral("v") + VERSION, header);
  version->setStyleSheet(QStringLiteral("color: %1; font-size: 8pt;").arg(HEADER_VERSION));
  row->addWidget(title);
  row->addSpacing(6);
  row->addWidget(version);
  row->addStretch(1);

  auto* mode_caption = new QLabel(QStringLiteral("Mode:"), header);
  mode_caption->setStyleSheet(QStringLiteral("color: %1;").arg(HEADER_TEXT));
  mode_var = new QComboBox(header);
  // The first item becomes the current one, so the window starts in simulated mode, in line with
  // the indicator text that load_settings() sets. simulated_mode() reads the mode back from these
  // item texts.
  mode_var->addItems({MODE_SIMULATED, MODE_LIVE});
  mode_var->setMinimumWidth(char_width(mode_var->font(), 22));
  name_by_caption(mode_caption, mode_var);
  // The activated signal comes only from a choice by the user; setting the box from code does not
  // call on_mode_change().
  connect(mode_var, &QComboBox::activated, this, [this] { tab_conn->on_mode_change(); });
  dot = new QLabel(QString(QChar(0x25CF)), header);
  conn_label = new QLabel(QStringLiteral("Not connected"), header);
  conn_label->setStyleSheet(QStringLiteral("color: %1;").arg(HEADER_TEXT));
  dot->setStyleSheet(QStringLiteral("color: %1; font-size: 12pt;").arg(MUTED));
  row->addWidget(mode_caption);
  row->addSpacing(6);
  row->addWidget(mode_var);
  row->addSpacing(14);
  row->addWidget(dot);
  row->addSpacing(4);
  row->addWidget(conn_label);
  central->layout()->addWidget(header);
}

void MigrationApp::build_body(QWidget* central) {
  auto* holder = new QWidget(central);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(10, 8, 10, 0);
  nb = new QTabWidget(holder);
  nb->setDocumentMode(true);
  // Created before the tabs, since their constructors get this window and can reach the log
  // through it.
  log_text = new QPlainTextEdit();  // placed by the monitor tab
  log_text->setObjectName(QStringLiteral("log"));
  log_text->setReadOnly(true);
  // Read-only, yet reachable and readable with the keyboard.
  log_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  log_text->setFocusPolicy(Qt::StrongFocus);
  use_mono_font(log_text);
  log_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  log_text->setWordWrapMode(QTextOption::WordWrap);
  log_text->setFrameShape(QFrame::NoFrame);
  log_text->setStyleSheet(QStringLiteral(
      "QPlainTextEdit { background: #0f172a; color: #e2e8f0; border: none; selection-background-color: #334155; "
      "selection-color: #f8fafc; }"));
  log_text->setCursorWidth(2);
  name_control(log_text, QStringLiteral("Event log"));

  // The order in which the tabs are added sets their indexes, which the numbers in the titles and
  // the Alt shortcuts follow. addTab() passes ownership of each tab to `nb`.
  tab_conn = new ConnectionTab(*this);
  tab_inv = new InventoryTab(*this);
  tab_target = new TargetTab(*this);
  tab_plan = new PlanTab(*this);
  tab_mon = new MonitorTab(*this);
  nb->addTab(tab_conn, QStringLiteral("  1. AWS Connection  "));
  nb->addTab(tab_inv, QStringLiteral("  2. Server Inventory  "));
  nb->addTab(tab_target, QStringLiteral("  3. Target Environment  "));
  nb->addTab(tab_plan, QStringLiteral("  4. Migration Plan  "));
  nb->addTab(tab_mon, QStringLiteral("  5. Monitor && Log  "));  // "&&" shows one "&", not a shortcut
  layout->addWidget(nb);
  // layout() returns the QLayout base class, whose addWidget() takes no stretch; the cast holds
  // because the constructor gives `central` a QVBoxLayout. Stretch 1 lets the body take the height
  // that the fixed header and footer leave.
  static_cast<QVBoxLayout*>(central->layout())->addWidget(holder, 1);
}

void MigrationApp::build_footer(QWidget* central) {
  auto* footer = new QFrame(central);
  footer->setObjectName(QStringLiteral("footer"));
  footer->setFixedHeight(26);
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(10, 0, 10, 0);
  status_var = new QLabel(QStringLiteral("Ready"), footer);
  expose_as_status(status_var);
  status_var->setStyleSheet(QStringLiteral("color: %1; font-size: 8pt;").arg(MUTED));
  row->addWidget(status_var);
  row->addStretch(1);
  central->layout()->addWidget(footer);
}

// Alt+1 to Alt+5 bring up the five tabs (Ctrl+Tab steps through them too).
void MigrationApp::add_tab_shortcuts() {
  for (int i = 0; i < nb->count(); ++i) {
    // Index 0 becomes Alt+1, index 4 becomes Alt+5. The digit key codes are consecutive, so the
    // sum works for up to nine tabs.
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_1 + i)), this);
    connect(shortcut, &QShortcut::activated, this, [this, i] { nb->setCurrentIndex(i); });
  }
}

// ---------------------------------------------------------------- log

void MigrationApp::log(const QString& message, LogLevel level, const QString& server) {
  LogRecord record{now_epoch(), to_string(level), ss(message), ss(server)};
  QTextCharFormat format;
  format.setForeground(level_color(level));
  // A separate cursor on the document, so that adding a line moves neither the operator's caret
  // nor a selection being made for copying.
  QTextCursor cursor(log_text->document());
  cursor.movePosition(QTextCursor::End);
  // Follow the end only while the operator has not scrolled up to read.
  QScrollBar* bar = log_text->verticalScrollBar();
  // Read before the insert, which can raise maximum() and make a bar that was at the end look
  // scrolled up. While the text still fits, value and maximum are equal and the log counts as
  // following.
  const bool following = bar->value() >= bar->maximum();
  cursor.insertText(qs(record.render()) + QLatin1Char('\n'), format);
  if (following) bar->setValue(bar->maximum());
  show_status(status_var, status_text(message));
}

void MigrationApp::post_error(const QString& message) {
  // The lambda holds its own copy of the message, because the caller's string may be gone by the
  // time the pump runs it on the window thread.
  post([this, message] { prompts().error(this, message); });
}

// Updates the connection tab and the header together so that they agree. A state other than "ok",
// "warn" or "err" keeps the neutral colour.
void MigrationApp::set_connection(const QString& state, const QString& message) {
  tab_conn->conn_status->set(state, message);
  const char* color = HEADER_VERSION;
  if (state == QLatin1String("ok")) color = "#4ade80";
  else if (state == QLatin1String("warn")) color = "#fbbf24";
  else if (state == QLatin1String("err")) color = "#f87171";
  dot->setStyleSheet(QStringLiteral("color: %1; font-size: 12pt;").arg(color));
  conn_label->setText(message);
}

bool MigrationApp::simulated_mode() const { return is_simulated_mode(mode_var->currentText()); }

std::string MigrationApp::mode_word() const { return simulated_mode() ? "simulated" : "live"; }

void MigrationApp::clear_log() { log_text->clear(); }

void MigrationApp::on_save_log() {
  const QString suggested =
      QStringLiteral("migration-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
      QStringLiteral(".log");
  const QString path =
      prompts().save_file(this, QStringLiteral("Save log"), suggested, QStringLiteral("Log files (*.log);;Text (*.txt)"),
                          QStringLiteral("log"));
  // An empty path means that no file was chosen; nothing is written or logged.
  if (path.isEmpty()) return;
  try {
    // Plain text only: the colours that mark the levels are not saved.
    write_file_atomic(ss(path), log_text->toPlainText().toStdString());
  } catch (const std::exception& error) {
    log(QStringLiteral("Could not write the log file: ") + failure_text(error), LogLevel::ERROR);
    prompts().error(this, QStringLiteral("Could not write the log file:\n") + qs(error.what()));
    return;
  }
  log(QStringLiteral("Log written to ") + path, LogLevel::SUCCESS);
}

// ---------------------------------------------------------------- pump

void MigrationApp::drain_events() {
  // Times the whole tick, posted callbacks included, for the pump figures.
  QElapsedTimer busy;
  busy.start();
  // Each callback is caught on its own, so one failure does not cost the rest of the batch. An
  // exception must not leave this function when the timer calls it, since Qt does not support
  // exceptions passing through its event loop.
  for (UiCallback& callback : ui_queue->drain()) {
    try {
      callback();
    } catch (const std::exception& error) {
      log(QStringLiteral("UI callback failed: ") + failure_text(error), LogLevel::ERROR);
    } catch (...) {
      log(QStringLiteral("UI callback failed: unknown error"), LogLevel::ERROR);
    }
  }
  if (orchestrator) {
    // Keep the engine alive for this tick even if a handler replaces it.
    std::shared_ptr<Orchestrator> engine = orchestrator;
    // Snapshots of one server within a tick are applied once, the last one
    // winning; log lines all go out in order.
    std::vector<SourceServer> latest;
    // Maps a uid to its position in `latest`. For snapshots A1, B1, A2 in one tick, A1 takes
    // position 0, B1 position 1, and A2 then overwrites position 0, so A2 and B1 are applied and
    // each row is redrawn once.
    std::unordered_map<std::string, std::size_t> slot;
    // Clears the list and the map together, so that snapshots arriving after a RunFinished in the
    // same batch start again at position 0 instead of using a stale one.
    const auto apply_latest = [&] {
      for (SourceServer& snapshot : latest) apply_snapshot_safely(std::move(snapshot));
      latest.clear();
      slot.clear();
      flush_server_updates();
    };
    for (Event& event : engine->events().drain()) {
      ++pump_stats_.events;
      if (auto* changed = std::get_if<ServerEvent>(&event)) {
        // The uid is read before the snapshot is moved away. emplace() leaves an existing entry as
        // it is, so latest.size() is stored only for a uid not yet gathered.
        auto [it, fresh] = slot.emplace(changed->snapshot.uid(), latest.size());
        if (fresh) latest.push_back(std::move(changed->snapshot));
        else latest[it->second] = std::move(changed->snapshot);
        continue;
      }
      // Snapshots that came before the end of the run would otherwise still wait in `latest` while
      // handle_event() reports the run complete and closes its records.
      if (std::holds_alternative<RunFinished>(event)) apply_latest();
      // The batch has already been taken from the engine's queue, so an event that fails is logged
      // and the loop goes on to the others.
      try {
        handle_event(event);
      } catch (const std::exception& error) {
        log(QStringLiteral("Could not apply an engine event: ") + failure_text(error), LogLevel::ERROR);
      }
    }
    // Applies what was gathered since the last RunFinished, or in the whole batch when there was
    // none.
    apply_latest();
    // Done on each tick that has an engine, so the buttons follow running() even when no event
    // arrived.
    tab_plan->set_run_buttons(engine->running());
  }
  // Nanoseconds to seconds: a tick of 3,000,000 ns adds 0.003 to busy_s.
  const double seconds = busy.nsecsElapsed() / 1e9;
  ++pump_stats_.ticks;
  pump_stats_.busy_s += seconds;
  if (seconds > pump_stats_.longest_tick_s) pump_stats_.longest_tick_s = seconds;
}

// Keeps one failing snapshot from ending the loop in apply_latest, which must still apply the
// others, clear its lists and redraw. A snapshot whose uid has left the inventory is dropped
// without a log line.
void MigrationApp::apply_snapshot_safely(SourceServer snapshot) {
  try {
    apply_server_snapshot(std::move(snapshot));
  } catch (const std::exception& error) {
    log(QStringLiteral("Could not apply an engine event: ") + failure_text(error), LogLevel::ERROR);
  }
}

void MigrationApp::handle_event(const Event& event) {
  if (const auto* line = std::get_if<LogEvent>(&event)) {
    const LogRecord& record = line->record;
    log(qs(record.message), coerce_text(record.level, LogLevel::INFO), qs(record.server));
  } else if (const auto* changed = std::get_if<ServerEvent>(&event)) {
    // drain_events() takes server events out before it calls this method, so this branch applies
    // to a direct call, where the row is redrawn at once instead of with the rest of a tick.
    if (apply_server_snapshot(changed->snapshot)) flush_server_updates();
  } else if (const auto* finished = std::get_if<RunFinished>(&event)) {
    log(QStringLiteral("Migration run complete in ") + QString::number(finished->elapsed, 'f', 1) +
            QStringLiteral("s"),
        LogLevel::SUCCESS);
    finish_run_records(true);
  }
}

// Without open records it returns at once, so a repeated call does nothing. The records are
// dropped on failure as well, so a failed save does not keep the project locked. With `report`
// false, a failure passes silently.
void MigrationApp::finish_run_records(bool report) {
  if (!run_records) return;
  const QString destination = QString::fromStdString(run_records->destination().string());
  try {
    // Read under the lock, which kept every other writer out since the start
    // checked the file: what it holds now is this window's own.
    const std::string digest = flush_and_digest(*run_records);
    // Records kept in another file say nothing about the project's file, so the digest a later
    // start compares with that file must then stay as it is.
    if (destination == project_path) project_digest = digest;
    if (report) log(QStringLiteral("Run records saved to ") + destination, LogLevel::SUCCESS);
  } catch (const std::exception& error) {
    if (report) log(QStringLiteral("Could not save the run's records: ") + failure_text(error), LogLevel::ERROR);
  }
  run_records.reset();  // releases the project lock
}

// ---------------------------------------------------------------- inventory

bool MigrationApp::add_server(SourceServer server) {
  // merge() tells whether a run was kept, but that is not passed on: the result here is true for
  // new and known servers alike.
  servers.merge(std::move(server));
  counts_.mark_stale();
  refresh_tables();
  return true;
}

void MigrationApp::refresh_tables() {
  // Comes before the redraws, so that a count read during them does not date from before the
  // change.
  counts_.mark_stale();
  tab_inv->refresh_inventory();
  tab_plan->refresh_plan();
  tab_mon->show_waves();
}

Selection MigrationApp::selection() const {
  // Uids that are no longer in the inventory are left out, and the tab is set only when some
  // remain. The two tables are not combined: with one server selected in the inventory and three
  // in the plan, the result is the one from the inventory.
  const auto selected_in = [this](const ScrolledTree* table, SelectionTab tab) {
    Selection selection;
    for (const QString& uid : table->selected_uids()) {
      if (servers.contains(ss(uid))) selection.uids.push_back(ss(uid));
    }
    if (!selection.uids.empty()) selection.tab = tab;
    return selection;
  };
  Selection selection = selected_in(tab_inv->inv_tree, SelectionTab::Inventory);
  if (selection.uids.empty()) selection = selected_in(tab_plan->plan_tree, SelectionTab::Plan);
  return selection;
}

bool MigrationApp::apply_server_snapshot(SourceServer snapshot) {
  // Taken before the snapshot is moved from, as it is still needed for the redraw marks below.
  const std::string uid = snapshot.uid();
  SourceServer* record = servers.find(uid);
  if (!record) return false;
  // Gets both the old and the new record, so it has to run before the old one is overwritten.
  counts_.change(*record, snapshot);
  *record = std::move(snapshot);
  const QString key = qs(uid);
  // The set stops a uid from being listed twice, while the vector keeps the order of first change.
  // Both must hold the same uids, so they are filled and cleared together.
  if (!dirty_set_.contains(key)) {
    dirty_set_.insert(key);
    dirty_uids_.push_back(uid);
  }
  return true;
}

void MigrationApp::flush_server_updates() {
  if (dirty_uids_.empty()) return;
  for (const std::string& uid : dirty_uids_) {
    // Looked up again by uid, since the server may have been removed after it was marked, and a
    // stored pointer would not survive changes to the inventory.
    const SourceServer* server = servers.find(uid);
    if (!server) continue;
    tab_mon->update_monitor_row(*server);
    tab_inv->update_row(*server);
    tab_plan->update_row(*server);
  }
  dirty_uids_.clear();
  dirty_set_.clear();
  // Once per flush, however many rows changed.
  tab_mon->update_stats();
}

ProviderOptions MigrationApp::provider_options(double failure_rate, double speed, bool as_configured) const {
  // Works on a copy, so the arguments and the tested transport do not alter the window's own
  // `live_options`.
  ProviderOptions options = live_options;
  if (connected_transport && !as_configured) options.transport = *connected_transport;
  options.simulate_failure_rate = failure_rate;
  options.speed = speed;
  return options;
}

std::shared_ptr<Provider> MigrationApp::provider_or_simulated() const {
  if (provider) return provider;
  // The result is not stored in `provider`, so the window still counts as having none and the next
  // call asks the factory again.
  return provider_factory("simulated", credentials);
}

// ---------------------------------------------------------------- settings and close

void MigrationApp::load_settings() {
  // One try covers the whole load: a failure part way keeps the fields already filled, skips the
  // rest and leaves a warning.
  try {
    for (const std::string& tightened : credentials_store::secure_app_dir()) log(qs(tightened), LogLevel::WARNING);
    const Json settings = credentials_store::load_settings();
    // A missing key or a value that is not a string gives empty text, and the field then keeps its
    // initial content instead of the load being broken off.
    const auto text_of = [&settings](const char* key) {
      return settings.contains(key) && settings[key].is_string() ? qs(settings[key].get<std::string>()) : QString();
    };
    if (const QString region = text_of("region"); !region.isEmpty()) tab_conn->e_region->set(region);
    if (const QString bucket = text_of("import_bucket"); !bucket.isEmpty()) tab_target->e_bucket->set(bucket);
    if (settings.contains(SPLITTER_SETTING)) restore_splitter(*tab_mon->splitter, settings[SPLITTER_SETTING]);
    if (const std::optional<Credentials> saved = credentials_store::load_credentials()) {
      tab_conn->fill_form(*saved);
      log(QStringLiteral("Saved credentials found and loaded into the form."), LogLevel::DEBUG);
    }
  } catch (const std::exception& error) {
    log(QStringLiteral("Could not read the saved settings: ") + failure_text(error), LogLevel::WARNING);
  }
  // Outside the try, so the indicator gets its first state even when the settings could not be
  // read.
  set_connection(QStringLiteral("warn"), QStringLiteral("Simulated AWS - no API calls"));
}

// Reads the values from the widgets, so it has to run while they exist. Failures are not caught
// here; on_close() handles them for the closing window.
void MigrationApp::save_settings() {
  Json settings = Json::object();
  settings["region"] = ss(tab_conn->e_region->get());
  settings["import_bucket"] = ss(tab_target->e_bucket->get());
  settings["mode"] = ss(mode_var->currentText());
  settings["concurrency"] = ss(tab_plan->e_concurrency->text());
  settings[SPLITTER_SETTING] = splitter_setting(*tab_mon->splitter);
  credentials_store::save_settings(settings);
}

void MigrationApp::on_close() {
  // Set first, so that background work checking the flag sees the close before the engine is
  // cancelled or the provider closed.
  closed_->set();
  try {
    save_settings();
  } catch (const std::exception&) {
    // Closing goes on: a settings file that cannot be written must not keep the window open.
  }
  // Each step has a try of its own, so a failed cancel does not keep the provider from being
  // closed. The engine is told to stop before the provider is closed.
  try {
    if (orchestrator && orchestrator->running()) orchestrator->cancel_all();
  } catch (const std::exception&) {
  }
  try {
    if (provider) provider->close();
  } catch (const std::exception&) {
  }
}

void MigrationApp::closeEvent(QCloseEvent* event) {
  // Qt can deliver more than one close event; the flag makes on_close() run for the first only.
  if (!closing_) {
    closing_ = true;
    on_close();
  }
  // From here the timer applies no more callbacks or engine events. The engine and the run's
  // records are kept until the destructor.
  pump_timer_.stop();
  event->accept();
}

}  // namespace varnmoor::gui
