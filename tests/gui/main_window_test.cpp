// The main window: construction, log lines, the pump, engine events, settings,
// the mode chooser, the connection tab and the target tab.
#include <QDir>
#include <QFile>
#include <QCursor>
#include <QRegularExpression>
#include <QScrollBar>
#include <stdexcept>
#include <thread>

#include "credentials_store/credentials_store.h"
#include "gui_test_support.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"
#include "dialogs/simple_input_dialog.h"

using namespace varnmoor;
using namespace varnmoor::gui;
using namespace varnmoor::gui::testing;

namespace {

// The pattern is open at its start, so the time before the level may be anything, and closed at
// its end. The blanks are part of the check: a level fills seven columns plus one blank, hence
// three after DEBUG and four after INFO.
const QString CREDENTIAL_STORE_LINE =
    QStringLiteral("DEBUG   Credential store: .*\\.varnmoor \\(Fernet encryption available: True\\)$");
// Anchored at both ends, so it fixes the whole line: time, padded level, then the server name in
// brackets before the message.
const QString SERVER_LINE = QStringLiteral("^\\d\\d:\\d\\d:\\d\\d INFO    \\[erp-db-01\\] replicating$");
// A line logged without a server has no brackets at all, not an empty pair.
const QString PLAIN_LINE = QStringLiteral("^\\d\\d:\\d\\d:\\d\\d SUCCESS done$");

Event server_event(const SourceServer& server) { return ServerEvent{server}; }

}  // namespace

// Qt Test runs each private slot as a test of its own, in the order of declaration. Tests open
// their own Window, which reaches the MigrationApp through -> and * and carries the scripted
// prompts: answers, file names and dialog callbacks queued before the action that asks for them.
// Work done in the background must be waited for with wait_for or applied with drain_events before
// its effect is checked.
class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void construction_titles_and_start_log() {
    Window w;
    QCOMPARE(w->windowTitle(), QStringLiteral("Varnmoor v1.0"));
    QCOMPARE(w->nb->count(), 5);
    const QStringList titles = {"  1. AWS Connection  ", "  2. Server Inventory  ", "  3. Target Environment  ",
                                "  4. Migration Plan  ", "  5. Monitor & Log  "};
    // Tab texts double a "&" that is shown as such rather than as a shortcut.
    for (int i = 0; i < 5; ++i) QCOMPARE(w->nb->tabText(i).replace("&&", "&"), titles[i]);
    QCOMPARE(w->mode_var->currentText(), QStringLiteral("Simulated AWS (no cost)"));
    QCOMPARE(w->conn_label->text(), QStringLiteral("Simulated AWS - no API calls"));
    // The size is compared before the lines are indexed: a failed QCOMPARE returns from the test,
    // so lines[1] is never read from a shorter list.
    const QStringList lines = log_text(*w).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith("INFO    Welcome. Choose a mode in the top right, then enter AWS credentials on the AWS Connection tab."));
    // Matched by pattern because the folder in front of .varnmoor depends on the home directory of
    // the test run.
    QVERIFY(lines[1].contains(QRegularExpression(CREDENTIAL_STORE_LINE)));
  }

  void log_line_format_and_status_bar() {
    Window w;
    // Drops the two lines written at construction, so that lines[0] below is the first line logged
    // here.
    w->clear_log();
    w->log("replicating", LogLevel::INFO, "erp-db-01");
    w->log("done", LogLevel::SUCCESS);
    // At 200 characters this is longer than the status bar keeps: the check below expects the
    // first 150. It also shows that DEBUG messages reach the status bar.
    w->log(QString(200, 'x'), LogLevel::DEBUG);
    const QStringList lines = log_text(*w).split('\n', Qt::SkipEmptyParts);
    QVERIFY(QRegularExpression(SERVER_LINE).match(lines[0]).hasMatch());
    QVERIFY(QRegularExpression(PLAIN_LINE).match(lines[1]).hasMatch());
    QCOMPARE(w->status_var->text(), QString(150, 'x'));

    // The one-line status bar shows the first line of a message; the log keeps all of it.
    const struct {
      // The text passed to log(), with line breaks in several forms.
      QString message;
      // What the status bar must show for it: the text before the first line break, without a
      // trailing carriage return, cut at 150 characters.
      QString status;
    } cases[] = {
        {"sudo python3 install.py \\\n  --region us-east-1 \\\n  --no-prompt", "sudo python3 install.py \\"},
        {"first\r\nsecond", "first"},
        {"\nafter an empty first line", ""},
        {QString(160, 'y') + "\nshort", QString(150, 'y')},
    };
    for (const auto& c : cases) {
      // The server name is given here but missing from the expected status, so the status bar
      // shows the bare message without time, level or server.
      w->log(c.message, LogLevel::INFO, "web-01");
      QCOMPARE(w->status_var->text(), c.status);
      // Looks for the text after the last line break, which the status bar leaves out. For
      // "first\r\nsecond" the last break is at index 6, so mid(7) gives "second".
      QVERIFY(log_text(*w).contains(c.message.mid(c.message.lastIndexOf('\n') + 1)));
    }
  }

  // The log follows new lines while its end is in view, and stays where the
  // operator scrolled up to read until they scroll back down.
  void log_view_follows_only_at_its_end() {
    Window w;
    // A fixed size and a window really on screen give the log view a height, on which the scroll
    // bar's range depends.
    w->resize(1360, 860);
    w->show();
    w->nb->setCurrentWidget(w->tab_mon);
    QVERIFY(QTest::qWaitForWindowExposed(w.app.get()));
    QScrollBar* bar = w->log_text->verticalScrollBar();
    for (int i = 0; i < 200; ++i) w->log(QStringLiteral("line %1").arg(i));
    // Proves that 200 lines overflow the view. Without overflow the next comparison would pass as
    // 0 == 0 and say nothing about following.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // Position 10 is far from the end, as if the operator had scrolled up. The next 20 lines
    // lengthen the log, yet the value must stay at 10.
    bar->setValue(10);
    for (int i = 0; i < 20; ++i) w->log(QStringLiteral("while reading %1").arg(i));
    QCOMPARE(bar->value(), 10);
    // Returning to the end is enough to resume following; the line logged next must move the view
    // along with the new maximum.
    bar->setValue(bar->maximum());
    w->log(QStringLiteral("back at the end"));
    QCOMPARE(bar->value(), bar->maximum());
  }

  // Background work the operator started shows as busy - its button disabled,
  // the busy cursor - until its result (success or failure) arrives.
  void background_work_shows_busy_until_it_reports() {
    Window w;
    // overrideCursor() returns null when no override is set, so the pointer is tested before its
    // shape is read.
    const auto busy_cursor = [] {
      return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
    };
    // The two checks after this call run before anything waits for the result, so the busy state
    // must be set within the call itself and not by a later event.
    w->tab_conn->on_test_connection();
    QVERIFY(!w->tab_conn->btn_test->isEnabled());
    QVERIFY(busy_cursor());
    // The test succeeds and starts the target listing, busy in its turn.
    QVERIFY(wait_for([&w] { return w->provider != nullptr; }));
    // Checked without a further wait: the button must be enabled again by the time the provider is
    // visible to the test.
    QVERIFY(w->tab_conn->btn_test->isEnabled());
    QVERIFY(wait_for([&w] { return w->tab_target->cmb_vpc->count() > 0; }));
    QVERIFY(w->tab_target->btn_refresh->isEnabled());
    // Qt keeps override cursors on a stack, so null means that each one set for the test and the
    // listing has been taken off again. One missing restore would leave the cursor busy here.
    QVERIFY(QApplication::overrideCursor() == nullptr);

    w->tab_target->btn_refresh->click();
    QVERIFY(!w->tab_target->btn_refresh->isEnabled());
    QVERIFY(busy_cursor());
    QVERIFY(wait_for([&w] { return w->tab_target->btn_refresh->isEnabled(); }));
    QVERIFY(QApplication::overrideCursor() == nullptr);

    // A failed test ends its busy state too.
    w->tab_conn->e_token->set("a-session-token-beside-a-long-term-key");
    // The first test replaced the blank fields with the demo keys, so the token now stands beside
    // a long-term key, a combination the connection test rejects.
    w->tab_conn->on_test_connection();
    QVERIFY(!w->tab_conn->btn_test->isEnabled());
    QVERIFY(wait_for([&w] { return !w.prompts->texts(MessageKind::Error).isEmpty(); }));
    QVERIFY(w->tab_conn->btn_test->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);

    // A window closed while its work is under way leaves no busy cursor behind.
    {
      Window closing;
      // Nothing waits for this result: the inner window is destroyed at the end of the block with
      // its work still pending. The check after the block sees the cursor of the whole
      // application, not of one window.
      closing->tab_conn->on_test_connection();
      QVERIFY(busy_cursor());
    }
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // A failing callback gives one ERROR line and the next callback still runs.
  void pump_survives_a_failing_callback() {
    Window w;
    bool second_ran = false;
    // The poster is fetched on the test's own thread and moved into the worker. Joining at once
    // guarantees that both callbacks are queued, in this order, before the queue is drained.
    std::thread([post = w->poster(), &second_ran] {
      // The exception is thrown when the pump runs the callback, not in the worker, where an
      // uncaught exception would end the process.
      post([] { throw std::runtime_error("boom"); });
      post([&second_ran] { second_ran = true; });
    }).join();
    // Runs both callbacks on this thread, so second_ran is written and read without a race.
    w->drain_events();
    QVERIFY(second_ran);
    QCOMPARE(log_text(*w).count("UI callback failed: "), 1);
    // The line names the exception's type without its namespace, followed by its text.
    QVERIFY(log_text(*w).contains("ERROR   UI callback failed: runtime_error: boom"));
  }

  void save_log_writes_the_view_and_clear_keeps_the_status() {
    Window w;
    QTemporaryDir dir;
    const QString path = dir.filePath("run.log");
    w->log("first line", LogLevel::WARNING, "web-01");
    // Taken before saving, because the success line is added to the view only after the file is
    // written and is therefore not in the file.
    const QString before = log_text(*w);
    // One entry for each save below: the first gives the path, the empty one stands for a
    // cancelled file dialog.
    w.prompts->files = {path, ""};
    w->on_save_log();
    QVERIFY(QRegularExpression("^migration-\\d{8}-\\d{6}\\.log$").match(w.prompts->suggested_names[0]).hasMatch());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), before);
    QVERIFY(log_text(*w).endsWith("SUCCESS Log written to " + path + "\n"));
    w->on_save_log();  // cancelled: nothing logged
    // The same ending as before the second save; a line logged for the cancelled save would now be
    // the last one and break this.
    QVERIFY(log_text(*w).endsWith("SUCCESS Log written to " + path + "\n"));
    w->clear_log();
    QCOMPARE(log_text(*w), QString());
    // Clearing empties the log view only; the last message stays in the status bar.
    QCOMPARE(w->status_var->text(), QStringLiteral("Log written to ") + path);
  }

  void post_error_shows_one_box() {
    Window w;
    // Called from another thread, as background work would do. The box appears when drain_events
    // runs on the test's thread, and the join makes sure that the message is queued by then.
    std::thread([&w] { w->post_error("listing failed"); }).join();
    w->drain_events();
    QCOMPARE(w.prompts->texts(MessageKind::Error), QStringList({"listing failed"}));
  }

  // Engine events: a snapshot updates the record and its rows in place (the
  // selection survives); a snapshot for a removed uid changes nothing.
  void server_events_update_rows_in_place() {
    Window w;
    load_sample(*w);
    // A copy: the changes made below do not touch the window's record until the event delivers
    // them.
    SourceServer server = w->servers.values()[2];
    const QString uid = qs(server.uid());
    // Selected in both trees beforehand; rows that were removed and inserted again would lose this
    // selection.
    w->tab_inv->inv_tree->select_uids({uid});
    w->tab_plan->plan_tree->select_uids({uid});

    server.state = ServerState::REPLICATING;
    server.progress = 42.0;
    server.run.edit().status_detail = "REPLICATING - syncing";
    w->handle_event(server_event(server));
    QCOMPARE(*w->servers.find(server.uid()), server);
    QCOMPARE(w->tab_inv->inv_tree->selected_uids(), QStringList({uid}));
    QCOMPARE(w->tab_plan->plan_tree->selected_uids(), QStringList({uid}));
    const auto* inv_row = w->tab_inv->inv_tree->model->find(uid);
    QCOMPARE(inv_row->values.last(), qs(to_string(ServerState::REPLICATING)));
    const auto* mon_row = w->tab_mon->mon_tree->model->find(uid);
    // The monitor row is read by position: index 3 holds the progress cells and index 5 the status
    // detail, so a reordered column breaks these checks.
    QCOMPARE(mon_row->values[3], progress_cells(42.0));
    QCOMPARE(mon_row->values[5], QStringLiteral("REPLICATING - syncing"));
    QCOMPARE(mon_row->tag, QStringLiteral("accent"));
    QCOMPARE(w->tab_mon->stat_labels["Running"]->text(), QStringLiteral("1"));
    QCOMPARE(w->tab_mon->stat_labels["Queued"]->text(), QStringLiteral("9"));
    // Overall progress is the mean over the fleet: one server at 42 and nine queued at 0 give 42 /
    // 10 = 4.2, shown as 4.
    QCOMPARE(w->tab_mon->overall->value(), 4);

    // The counters must move the server and not count it twice: Failed goes to 1 and Running back
    // to 0.
    server.state = ServerState::TEST_FAILED;
    w->handle_event(server_event(server));
    QCOMPARE(w->tab_mon->stat_labels["Failed"]->text(), QStringLiteral("1"));
    QCOMPARE(w->tab_mon->stat_labels["Running"]->text(), QStringLiteral("0"));
    QCOMPARE(w->tab_inv->inv_tree->model->find(uid)->tag, QStringLiteral("err"));

    const auto before = w->servers.values();
    SourceServer ghost = server;
    // The uid depends on the hostname, so changing the name alone yields a uid that the window
    // does not hold.
    ghost.hostname = "removed-host";
    w->handle_event(server_event(ghost));
    QCOMPARE(w->servers.values(), before);
    QVERIFY(!w->tab_mon->mon_tree->model->contains(qs(ghost.uid())));
  }

  // Several snapshots of one server within a tick end as the last one; every
  // log line still appears, in order; a removed server's snapshots are dropped.
  void one_tick_applies_the_last_snapshot_and_every_log_line() {
    Window w;
    load_sample(*w);
    // Created without starting a run: the test needs only its event queue, which drain_events
    // reads.
    w->orchestrator = std::make_shared<Orchestrator>(w->provider_or_simulated());
    SourceServer server = w->servers.values()[0];
    SourceServer ghost = server;
    ghost.hostname = "gone";
    w->clear_log();
    // Rounds 1 to 4 send REPLICATING at 20, 40, 60 and 80; round 5 sends COMPLETED at 100.
    for (int i = 1; i <= 5; ++i) {
      server.state = i < 5 ? ServerState::REPLICATING : ServerState::COMPLETED;
      server.progress = i * 20.0;
      // The history grows by one entry a round, so only the last snapshot, with its five new
      // entries, equals the server compared after the loop.
      server.run.edit().history.push_back(Json{{"state", to_string(server.state)}, {"progress", server.progress}});
      w->orchestrator->events().push(server_event(server));
      w->orchestrator->events().push(LogEvent{LogRecord{0.0, "INFO", "step " + std::to_string(i), server.hostname}});
      w->orchestrator->events().push(server_event(ghost));
    }
    // One call takes all 15 queued events: five snapshots, five log lines and five snapshots of
    // the unknown server.
    w->drain_events();
    QCOMPARE(*w->servers.find(server.uid()), server);
    QVERIFY(!w->servers.contains(ghost.uid()));
    const QStringList lines = log_text(*w).split('\n', Qt::SkipEmptyParts);
    // Exactly the five log events: neither the snapshots nor the dropped ones add lines of their
    // own.
    QCOMPARE(lines.size(), 5);
    for (int i = 0; i < 5; ++i) QVERIFY(lines[i].endsWith(QStringLiteral("step %1").arg(i + 1)));
    QCOMPARE(w->tab_mon->mon_tree->model->find(qs(server.uid()))->tag, QStringLiteral("ok"));
    QCOMPARE(w->tab_mon->stat_labels["Migrated"]->text(), QStringLiteral("1"));
    QVERIFY(w->tab_plan->btn_start->isEnabled());
  }

  void log_and_finished_events() {
    Window w;
    w->clear_log();
    w->handle_event(LogEvent{LogRecord{0.0, "WARNING", "slow agent", "web-01"}});
    // The duration is shown with one decimal: 12.345 becomes 12.3s.
    w->handle_event(RunFinished{12.345});
    const QStringList lines = log_text(*w).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith("WARNING [web-01] slow agent"));
    QVERIFY(lines[1].endsWith("SUCCESS Migration run complete in 12.3s"));
  }

  // Five keys written at close (the Monitor tab's split is tested with the
  // fleet-scale window); region and bucket restored after a restart, the
  // mode always simulated; saved credentials' region wins over the settings'.
  void settings_round_trip_over_a_restart() {
    {
      Window w;
      w->tab_conn->e_region->set("eu-central-1");
      w->tab_target->e_bucket->set("images-bucket");
      w->mode_var->setCurrentText(MODE_LIVE);
      w->tab_plan->e_concurrency->setValue(7);
      // Closing writes the settings, so the file is read only after this.
      w->close();
      Json settings = credentials_store::load_settings();
      QVERIFY(settings["monitor_splitter"].is_array());
      // Its value is not compared here; with the key removed, the equality below also fails on any
      // unexpected extra key.
      settings.erase("monitor_splitter");
      const Json expected = {{"region", "eu-central-1"},
                             {"import_bucket", "images-bucket"},
                             {"mode", "Live AWS (real account)"},
                             {"concurrency", "7"}};
      QVERIFY(settings == expected);
      auto restarted = std::make_unique<MigrationApp>();
      QCOMPARE(restarted->tab_conn->e_region->get(), QStringLiteral("eu-central-1"));
      QCOMPARE(restarted->tab_target->e_bucket->get(), QStringLiteral("images-bucket"));
      QCOMPARE(restarted->mode_var->currentText(), MODE_SIMULATED);
      // The concurrency of 7 was written at close, but a new window shows 3.
      QCOMPARE(restarted->tab_plan->e_concurrency->value(), 3);

      // The region differs from the eu-central-1 in the settings, so the next window shows which
      // of the two wins.
      credentials_store::save_credentials(Credentials{"AKIAEXAMPLEKEY000001", "secret-value-long-enough-000", "", "ap-south-1"});
      auto with_credentials = std::make_unique<MigrationApp>();
      QCOMPARE(with_credentials->tab_conn->e_region->get(), QStringLiteral("ap-south-1"));
      QCOMPARE(with_credentials->tab_conn->e_key->get(), QStringLiteral("AKIAEXAMPLEKEY000001"));
      QVERIFY(log_text(*with_credentials).split('\n')[0].endsWith("DEBUG   Saved credentials found and loaded into the form."));
    }
    // Comes after the block, when its windows are gone. The credentials saved above must not be
    // left for later tests: one of them expects that none are found.
    reset_home();
  }

  void close_during_a_run_cancels_it() {
    Window w;
    QVERIFY(ready_for_run(*w));
    // The slow speed keeps the run going until the window is closed; a finished run would leave
    // nothing to cancel.
    w->tab_plan->cmb_speed->setCurrentText("1x");
    w.prompts->answers = {true};
    w->tab_mon->on_start();
    QVERIFY2(w->orchestrator && w->orchestrator->running(), qPrintable(log_text(*w)));
    w->close();
    // The order matters: wait() lets the run end, then drain_events applies the snapshots it
    // queued. Counted before the drain, the records would still show their earlier states.
    w->orchestrator->wait();
    int cancelled = 0;
    w->drain_events();
    for (const SourceServer& server : w->servers) cancelled += server.state == ServerState::CANCELLED;
    // At least one is enough, since how far each server got before the close is a matter of
    // timing.
    QVERIFY(cancelled > 0);
  }

  // ---- connection tab ----

  void blank_simulated_credentials_use_the_demo_keys() {
    Window w;
    // A key ID without its secret counts as blank too: both fields are replaced by the demo pair,
    // including the key typed here.
    w->tab_conn->e_key->set("AKIAONLYKEYNOSECRET01");
    w->tab_conn->e_token->set("kept-token");
    QVERIFY(connect_simulated(*w));
    QCOMPARE(w->tab_conn->e_key->get(), QString::fromLatin1(DEMO_ACCESS_KEY_ID));
    QCOMPARE(w->tab_conn->e_secret->get(), QString::fromLatin1(DEMO_SECRET_ACCESS_KEY));
    QCOMPARE(w->tab_conn->e_token->get(), QStringLiteral("kept-token"));
    // The token stays in the form but is left out of the credentials in use; beside the demo key
    // it would make the connection fail.
    QVERIFY(w->credentials.session_token.empty());
    QVERIFY(w->conn_label->text().startsWith("Connected: account "));
    QCOMPARE(w->tab_conn->conn_status->color(), QColor(OK_GREEN));
    QVERIFY(log_text(*w).contains("Simulated mode: blank credentials replaced with demo keys - no AWS call is made."));
    QVERIFY(log_text(*w).contains("SUCCESS Target environment loaded: "));
  }

  void long_term_key_with_session_token_fails() {
    Window w;
    w->tab_conn->e_key->set(DEMO_ACCESS_KEY_ID);
    w->tab_conn->e_secret->set(DEMO_SECRET_ACCESS_KEY);
    w->tab_conn->e_token->set("some-session-token");
    // Both key fields are filled, so no demo keys are put in and the token is sent along, unlike
    // in the test before.
    w->tab_conn->on_test_connection();
    QVERIFY(wait_for([&w] { return !w.prompts->texts(MessageKind::Error).isEmpty(); }));
    QVERIFY(!w->provider);
    QCOMPARE(w->conn_label->text(), QStringLiteral("Connection failed"));
    QVERIFY(w.prompts->texts(MessageKind::Error)[0].startsWith("Connection failed:\n\n"));
    QVERIFY(log_text(*w).contains("ERROR   Connection failed: "));
  }

  void live_mode_without_secret_only_warns() {
    Window w;
    w->mode_var->setCurrentText(MODE_LIVE);
    // Calling the handler directly makes the check independent of which combo box signal is
    // connected to it.
    w->tab_conn->on_mode_change();
    QCOMPARE(w->conn_label->text(), QStringLiteral("Live AWS - enter credentials"));
    w->tab_conn->e_key->set("AKIAONLYKEYNOSECRET01");
    w->tab_conn->on_test_connection();
    // Checked with no wait: the warning comes from the call itself, before any connection is
    // tried, and the label below therefore stays as it was.
    QCOMPARE(w.prompts->texts(MessageKind::Warning),
             QStringList({"Enter an access key ID and secret access key for live AWS mode."}));
    QCOMPARE(w->conn_label->text(), QStringLiteral("Live AWS - enter credentials"));
  }

  void mode_switch_drops_the_provider() {
    Window w;
    QVERIFY(connect_simulated(*w));
    const Credentials tested = w->credentials;
    // The window is already in simulated mode; the handler drops the provider even when the mode
    // stays the same.
    w->mode_var->setCurrentText(MODE_SIMULATED);
    w->tab_conn->on_mode_change();
    QVERIFY(!w->provider);
    QCOMPARE(w->credentials, tested);
    QVERIFY(log_text(*w).contains("WARNING Mode: SIMULATED. Nothing touches AWS and no cost is incurred."));
    // Without a provider the refresh starts no listing: it warns and brings the connection tab to
    // the front.
    w->tab_target->refresh_target_lists();
    QCOMPARE(w.prompts->texts(MessageKind::Warning),
             QStringList({"Connect first: enter credentials on the AWS Connection tab and press 'Test connection'."}));
    QCOMPARE(w->nb->currentWidget(), static_cast<QWidget*>(w->tab_conn));
  }

  void credentials_save_load_forget() {
    Window w;
    w->tab_conn->on_save_credentials();
    QCOMPARE(w.prompts->texts(MessageKind::Warning), QStringList({"Nothing to save - the access key ID is empty."}));
    w->tab_conn->on_load_credentials();
    QCOMPARE(w.prompts->texts(MessageKind::Info), QStringList({"No saved credentials found."}));

    w->tab_conn->fill_form(Credentials{"ASIAEXAMPLE", "the-secret-value-0000", "tok", ""});
    w->tab_conn->on_save_credentials();
    QVERIFY(log_text(*w).contains("SUCCESS Credentials saved to "));
    // Empties the form first, so that the values compared below can only have come from disk.
    w->tab_conn->fill_form(Credentials{});
    w->tab_conn->on_load_credentials();
    // The region was saved blank and reads back as us-east-1, the default. The extra parentheses
    // keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(w->tab_conn->read_credentials(), (Credentials{"ASIAEXAMPLE", "the-secret-value-0000", "tok", "us-east-1"}));
    w->tab_conn->on_forget_credentials();
    // The second call finds the file already gone and reports that at INFO level, not as an error.
    w->tab_conn->on_forget_credentials();
    QVERIFY(log_text(*w).contains("SUCCESS Saved credentials deleted from disk."));
    QVERIFY(log_text(*w).contains("INFO    No saved credentials file to delete."));
  }

  void show_secret_unmasks_both_secret_fields() {
    Window w;
    // One button switches both fields: the first click shows the secret and the token, the second
    // masks them and restores the button's text.
    w->tab_conn->btn_show_secret->click();
    QCOMPARE(w->tab_conn->e_secret->entry->echoMode(), QLineEdit::Normal);
    QCOMPARE(w->tab_conn->e_token->entry->echoMode(), QLineEdit::Normal);
    w->tab_conn->btn_show_secret->click();
    QCOMPARE(w->tab_conn->e_secret->entry->echoMode(), QLineEdit::Password);
    QCOMPARE(w->tab_conn->btn_show_secret->text(), QStringLiteral("Show secret"));
  }

  // ---- target tab ----

  void read_target_maps_the_form() {
    Window w;
    QVERIFY(connect_simulated(*w));
    auto* tab = w->tab_target;
    // The fraction is cut off, not rounded: 12.7 must become 12.
    tab->e_bw->set("12.7");
    // The key pair name is read as the text up to the first blank, so this entry yields "my".
    tab->cmb_key->addItem("my key with blanks");
    tab->cmb_key->setCurrentText("my key with blanks");
    w->tab_conn->e_region->set("");
    TargetConfig target = tab->read_target();
    QCOMPARE(target.region, std::string("us-east-1"));
    QVERIFY(!target.vpc_id.empty());
    QVERIFY(tab->cmb_subnet->currentText().contains(qs(target.subnet_id)));
    QVERIFY(tab->cmb_sg->currentText().contains(qs(target.security_group_id)));
    QCOMPARE(target.key_pair_name, std::string("my"));
    QCOMPARE(target.bandwidth_throttling_mbps, 12);
    QVERIFY(target.missing().empty());
    // Text that is no finite number means 0. "inf" needs its own care, because converting infinity
    // to int is undefined in C++.
    for (const char* text : {"abc", "", "inf"}) {
      tab->e_bw->set(text);
      QCOMPARE(tab->read_target().bandwidth_throttling_mbps, 0);
    }
    // A listing without VPCs: nothing of the network is read any more.
    tab->fill_target(TargetListings{});
    QVERIFY(log_text(*w).contains("Target environment loaded: 0 VPC(s), 0 security group(s), 0 key pair(s)"));
    target = tab->read_target();
    // missing() names the absent fields in this fixed order. The region is not among them, since a
    // blank one falls back to us-east-1.
    QCOMPARE(target.missing(), (std::vector<std::string>{"vpc_id", "subnet_id", "security_group_id"}));
  }

  void create_security_group_skips_bad_ports() {
    Window w;
    QVERIFY(connect_simulated(*w));
    const int groups_before = w->tab_target->cmb_sg->count();
    // The callback is queued before on_create_sg opens the dialog, and fills and accepts it in the
    // operator's place. The cast holds only while that dialog is a SimpleInputDialog; vars follows
    // the order of its fields.
    w.prompts->dialogs.push_back([](QDialog& dialog) {
      auto& form = static_cast<SimpleInputDialog&>(dialog);
      form.vars[0]->set("new-sg");
      // Four entries, two rules: 22 and 443 are kept, "abc" is skipped with a log line, and the
      // blank one adds no rule.
      form.vars[2]->set("22, abc, , 443");
      form.btn_ok->click();
    });
    w->tab_target->on_create_sg();
    QVERIFY(wait_for([&w] { return log_text(*w).contains("with 2 rule(s)"); }));
    QCOMPARE(log_text(*w).count("Skipping non-numeric port 'abc'"), 1);
    // A second wait, because the group appears in the list separately from the log line that
    // reports it.
    QVERIFY(wait_for([&w, groups_before] { return w->tab_target->cmb_sg->count() == groups_before + 1; }));
  }

  void create_key_pair_writes_private_key_owner_only() {
    Window w;
    QVERIFY(connect_simulated(*w));
    QTemporaryDir dir;
    const QString key_path = dir.filePath("new.pem");
    // Two callbacks are queued, one for each on_create_keypair call below, and are used in this
    // order.
    w.prompts->dialogs.push_back([&key_path](QDialog& dialog) {
      auto& form = static_cast<SimpleInputDialog&>(dialog);
      form.vars[0]->set("gui-key");
      form.vars[1]->set(key_path);
      form.btn_ok->click();
    });
    w.prompts->dialogs.push_back([](QDialog& dialog) {  // a second key, kept nowhere
      static_cast<SimpleInputDialog&>(dialog).vars[0]->set("gui-key-2");
      static_cast<SimpleInputDialog&>(dialog).btn_ok->click();
    });
    w->tab_target->on_create_keypair();
    // Waits for the first key to be listed before the second is created, so that the two
    // background jobs do not overlap.
    QVERIFY(wait_for([&w] { return w->tab_target->cmb_key->findText("gui-key") >= 0; }));
    QFile key(key_path);
    QVERIFY(key.exists());
    // Masks out the owner's bits; what remains must be empty, so neither group nor others may read
    // or write the private key.
    QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    w->tab_target->on_create_keypair();
    QVERIFY(wait_for([&w] { return w->tab_target->cmb_key->findText("gui-key-2") >= 0; }));
    // Still one file: the second dialog left the path blank, so its private key was written
    // nowhere.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"new.pem"}));
  }

  // The pair is made before its key is written: when the file cannot be
  // written, the operator learns the pair exists and the key is lost, and
  // nothing says the creation failed.
  void key_pair_whose_key_cannot_be_written_is_reported_as_created() {
    Window w;
    QVERIFY(connect_simulated(*w));
    QTemporaryDir dir;
    // The folder is never created, so opening the file for writing fails although the pair itself
    // can be made.
    const QString key_path = dir.filePath("missing-folder/lost.pem");
    w.prompts->dialogs.push_back([&key_path](QDialog& dialog) {
      auto& form = static_cast<SimpleInputDialog&>(dialog);
      form.vars[0]->set("lost-key");
      form.vars[1]->set(key_path);
      form.btn_ok->click();
    });
    w->tab_target->on_create_keypair();
    // The pair is created in the background, so this keeps processing events until the box
    // appears, for at most 15 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(w.prompts->texts(MessageKind::Error).size(), 1, 15000);
    const QString box = w.prompts->texts(MessageKind::Error).front();
    // The box must tell the whole story: the pair exists, where its key was not saved, that the
    // key cannot be shown again, and which pair to delete. A failure prints the actual text.
    QVERIFY2(box.startsWith("Key pair lost-key (") && box.contains("was created in the account") &&
                 box.contains("private key was NOT saved to " + key_path) && box.contains("AWS never shows") &&
                 box.contains("Delete the key pair 'lost-key'"),
             qPrintable(box));
    QVERIFY(!box.contains("Could not create"));
    QVERIFY(log_text(*w).contains(QRegularExpression("ERROR   Key pair lost-key \\(.*was created in the account")));
    QVERIFY(!log_text(*w).contains("Created key pair"));
    QVERIFY(!QFile::exists(key_path));
    bool in_account = false;
    // Asks the provider itself rather than the window's list, so the pair's existence does not
    // rest on what the window displays.
    for (const KeyPairInfo& key : w->provider->list_key_pairs()) in_account |= key.name == "lost-key";
    QVERIFY(in_account);
  }
};

// The .moc include has to stay below: the class with Q_OBJECT is defined in a .cpp file, and its
// meta-object code must be compiled after the definition.
VARNMOOR_GUI_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
