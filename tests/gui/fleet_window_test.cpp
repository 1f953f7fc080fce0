// The window at fleet scale (10,000 servers): sorting and filtering the three
// tables, the state chooser and the tiles, the selection rule, the Monitor
// tab's splitter over a restart, the log's level chooser and find, cancelling
// single servers, the Cancel-all question, the pre-start question and the
// keyboard paths to all of it.
#include <QFile>
#include <QHeaderView>
#include <QSplitter>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>
#include <functional>

#include "app/splitter_setting.h"
#include "credentials_store/credentials_store.h"
#include "gui_test_support.h"
#include "planning/sync_schedule.h"
#include "simulator/simulated_aws.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"
#include "util/file_io.h"
#include "widgets/column_sort_keys.h"

using namespace varnmoor;
using namespace varnmoor::gui;
using namespace varnmoor::gui::testing;

namespace {

constexpr int FLEET = 10000;
// Relies on CANCELLED being the last enumerator and on the values running from 0 without gaps; a
// state added after it would be left out of the fleet.
constexpr int STATE_COUNT = static_cast<int>(ServerState::CANCELLED) + 1;

// Servers whose fields vary independently: every state, vCPU counts whose
// text order differs from their numeric order (4 < 16), OS names and
// versions, notes on a few, and loopback addresses.
std::vector<SourceServer> fleet(int count) {
  const char* os_names[] = {"Ubuntu", "Windows Server", "Red Hat Enterprise Linux", "Debian"};
  const char* os_versions[] = {"22.04", "2019", "8.6", "12"};
  std::vector<SourceServer> servers;
  servers.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    SourceServer server;
    // Zero padding to five digits gives prefixes a predictable reach: "app-0004" matches
    // App-00042, App-00045 and App-00048, the multiples of 3 in that range. It also means that no
    // full host name is the beginning of another.
    server.hostname = (i % 3 == 0 ? "App-" : "db-") + QString::number(i).rightJustified(5, '0').toStdString();
    server.ip_address = "127." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                        std::to_string(i % 256);
    server.os_name = os_names[i % 4];
    // Dividing by 4 first moves the version on once per full round of names, so all 16 pairs of
    // name and version occur. Server 4 is Ubuntu with 2019, server 5 Windows Server with 2019.
    server.os_version = os_versions[(i / 4) % 4];
    // 7 and 64 have no common factor, so the counts 1 to 64 all occur, and not in inventory order:
    // server 0 has 1, server 1 has 8, server 9 has 64.
    server.cpus = (i * 7) % 64 + 1;
    server.ram_gb = static_cast<double>((i * 13) % 512) + 0.5;
    server.disks = {DiskSpec{"disk0", static_cast<double>((i * 31) % 4000 + 8)}};
    server.wave = (i * 11) % 12 + 1;
    server.priority = (i * 5) % 9;
    // Multiples of 5 are tested first, so server 35 is VMIE although 7 divides it too; server 7 is
    // EC2.
    server.method = i % 5 == 0 ? MigrationMethod::VMIE : (i % 7 == 0 ? MigrationMethod::EC2 : MigrationMethod::MGN);
    server.target_instance_type = "m6i.large";
    // Steps of 3 reach every state as long as STATE_COUNT is not a multiple of 3. Check this when
    // a state is added, because the chooser and tile tests draw their rows from this spread.
    server.state = static_cast<ServerState>((i * 3) % STATE_COUNT);
    server.progress = static_cast<double>((i * 17) % 101);
    if (i % 97 == 0) server.notes = "Rack B7, legacy payroll";
    if (i % 89 == 0) {  // held by a run told to stop after the test
      // Has to follow the general state assignment above, which it overrides. In a full fleet this
      // holds 113 servers, 0, 89, 178 and so on up to 9968.
      server.state = ServerState::TEST_PASSED;
      server.run.edit().held_after = Phase::TEST;
    }
    servers.push_back(std::move(server));
  }
  return servers;
}

// Fills the inventory first, then the tables, then the Monitor tab: the list of servers goes in
// before the single rows are updated, and the statistics come last. The tile test compares those
// statistics with row counts, so they must be computed from the loaded states.
void load_fleet(MigrationApp& app, int count = FLEET) {
  const std::vector<SourceServer> servers = fleet(count);
  for (const SourceServer& server : servers) app.servers.put(server);
  app.refresh_tables();
  app.tab_mon->refresh_monitor(servers);
  for (const SourceServer& server : servers) app.tab_mon->update_monitor_row(server);
  app.tab_mon->update_stats();
}

// Walks the proxy and not the model, so the result holds the rows left by the filter, in the order
// the current sort shows them.
QStringList shown_uids(const ScrolledTree* table) {
  QStringList uids;
  for (int r = 0; r < table->proxy->rowCount(); ++r) uids << table->uid_at(r);
  return uids;
}

// A name other than "inventory" or "plan" means the monitor table. The two lookups below follow
// the same rule, so that one name yields a matching table, tab and filter bar.
ScrolledTree* table_named(MigrationApp& app, const QString& name) {
  if (name == "inventory") return app.tab_inv->inv_tree;
  if (name == "plan") return app.tab_plan->plan_tree;
  return app.tab_mon->mon_tree;
}

QWidget* tab_named(MigrationApp& app, const QString& name) {
  if (name == "inventory") return app.tab_inv;
  if (name == "plan") return app.tab_plan;
  return app.tab_mon;
}

TableFilterBar* bar_named(MigrationApp& app, const QString& name) {
  if (name == "inventory") return app.tab_inv->inv_filter;
  if (name == "plan") return app.tab_plan->plan_filter;
  return app.tab_mon->mon_filter;
}

bool contains_ci(const std::string& haystack, const QString& needle) {
  return qs(haystack).contains(needle, Qt::CaseInsensitive);
}

// The texts of the log lines shown (not hidden by the level chooser).
QStringList shown_log_lines(MigrationApp& app) {
  // Goes block by block, so a message of several lines counts as several entries. Hidden blocks
  // stay in the document and are skipped by their visibility flag.
  QStringList lines;
  for (QTextBlock block = app.log_text->document()->begin(); block.isValid(); block = block.next()) {
    if (block.isVisible() && !block.text().isEmpty()) lines << block.text();
  }
  return lines;
}

// The find box moves the text cursor to its match, so the cursor's line tells which line was
// found.
QString selected_log_line(MigrationApp& app) { return app.log_text->textCursor().block().text(); }

// Qt reports a focus widget only while the application has the focus, so tests that use this need
// show_active first.
bool focus_is(QWidget* widget) { return QApplication::focusWidget() == widget; }

// The fixed size makes heading positions and splitter sizes comparable between windows; the
// restart helper in splitter_kept_across_a_restart repeats the same 1360 by 860. A failing QVERIFY
// returns from this helper alone, with the failure recorded, and the calling test goes on.
void show_active(Window& w) {
  w->resize(1360, 860);
  w->show();
  w->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(w.app.get()));
}

// The simulated account saying it is a live one, as a run on a real account
// would: what the window asks must follow the run's backend.
class BillingLookalike : public SimulatedAWS {
 public:
  using SimulatedAWS::SimulatedAWS;
  // The one answer that differs; the constructors and the rest of the behaviour are inherited, so
  // runs still go through the simulator.
  bool is_simulated() const override { return false; }
};

}  // namespace

// The tests share no state through the class: they build their own Window, fill it with load_fleet
// or with the sample servers, and script the answers to questions before the action that asks
// them. Expected results are worked out from the server records, independently of the table,
// filter and sort code being tested, so a new state or filter rule has to be added here as well.
class FleetWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // The sort keys of texts the tables show, read as a reader reads them.
  void sort_keys_of_shown_texts() {
    // Infinity is the expected key of a text without a usable value, so that it sorts after every
    // finite number in ascending order. Unlike NaN it compares equal to itself, which the exact
    // comparison below needs.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
      SortKind kind;
      QString text;
      double key;
    } cases[] = {
        {SortKind::Number, "16", 16},
        {SortKind::Number, "1,234.5", 1234.5},
        {SortKind::Number, "\u2588\u2588\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591 20%", 20},
        {SortKind::Number, "0%  \u258f", 0},
        {SortKind::Number, "", inf},
        {SortKind::Duration, "42s", 42},
        {SortKind::Duration, "3m 10s", 190},
        {SortKind::Duration, "9h 20m", 9 * 3600 + 20 * 60},
        {SortKind::Duration, "1d 5h", 29 * 3600},
        {SortKind::Duration, "over 100 years", inf},
        {SortKind::State, qs(to_string(ServerState::DISCOVERED)), 0},
        {SortKind::State, qs(to_string(ServerState::CUTTING_OVER)), static_cast<double>(ServerState::CUTTING_OVER)},
        {SortKind::State, qs(to_string(ServerState::CANCELLED)), static_cast<double>(ServerState::CANCELLED)},
        {SortKind::State, "no such state", inf},
    };
    // Exact comparison works because the expected keys are whole numbers, one half, or infinity,
    // which a double holds without rounding. "1d 5h", for instance, has to give 29 * 3600 =
    // 104400.
    for (const auto& c : cases) QVERIFY2(sort_key(c.kind, c.text) == c.key, qPrintable(c.text));
  }

  // A click on a heading sorts by that column: texts without regard to case,
  // numbers as numbers, durations by length, states in life-cycle order; a
  // second click reverses, a third goes back to the inventory's order.
  void sorts_each_column_type() {
    Window w;
    show_active(w);
    load_fleet(*w);
    // The sync estimate depends on the target settings, so the expected order is computed from
    // what the Target tab currently holds. The "sync" case keeps a reference to this object, which
    // therefore has to outlive the cases.
    const TargetConfig target = w->tab_target->read_target();
    using Key = std::function<double(const SourceServer&)>;
    const struct {
      const char* table;
      const char* column;
      Key key;  // empty: the host name, compared as text
    } cases[] = {
        {"inventory", "hostname", {}},
        {"inventory", "cpu", [](const SourceServer& s) { return static_cast<double>(s.cpus); }},
        {"inventory", "ram", [](const SourceServer& s) { return s.ram_gb; }},
        {"inventory", "disk", [](const SourceServer& s) { return s.total_disk_gb(); }},
        {"inventory", "wave", [](const SourceServer& s) { return static_cast<double>(s.wave); }},
        {"inventory", "state", [](const SourceServer& s) { return static_cast<double>(s.state); }},
        {"plan", "prio", [](const SourceServer& s) { return static_cast<double>(s.priority); }},
        {"plan", "sync", [&target](const SourceServer& s) { return planning::estimate_sync(s, target).seconds; }},
        {"monitor", "progress", [](const SourceServer& s) { return s.progress; }},
        {"monitor", "state", [](const SourceServer& s) { return static_cast<double>(s.state); }},
    };
    for (const auto& c : cases) {
      ScrolledTree* table = table_named(*w, c.table);
      const int column = table->model->column_of(c.column);
      QVERIFY(column >= 0);
      QHeaderView* header = table->tree->horizontalHeader();
      const auto click_heading = [&] {
        // sectionViewportPosition gives the left edge of the column with scrolling taken into
        // account, in the coordinates of the viewport that receives the click. Four pixels further
        // right is inside the heading.
        const QPoint at(header->sectionViewportPosition(column) + 4, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
      };
      // Judges the order by the server records and not by the cell texts. Comparing neighbours is
      // enough, because an order that holds between all neighbours holds for the whole table.
      const auto ordered = [&](bool ascending) {
        const QStringList uids = shown_uids(table);
        // A table with missing rows could still be in order, so the full count is required first.
        if (uids.size() != FLEET) return false;
        for (int i = 1; i < uids.size(); ++i) {
          // Equal cells may come in either order (a duration is shown to the minute).
          if (table->model->find(uids[i - 1])->values[column] == table->model->find(uids[i])->values[column]) continue;
          const SourceServer& a = *w->servers.find(ss(uids[i - 1]));
          const SourceServer& b = *w->servers.find(ss(uids[i]));
          // Gives -1, 0 or 1 for "a before b", equal and "a after b". Wave 3 shown above wave 2
          // gives 1, which fails the ascending check and passes the descending one; 0 passes both.
          const int order = c.key ? (c.key(a) < c.key(b) ? -1 : c.key(a) > c.key(b) ? 1 : 0)
                                  : qs(a.hostname).compare(qs(b.hostname), Qt::CaseInsensitive);
          if (ascending ? order > 0 : order < 0) {
            qWarning("%s/%s: %s before %s", c.table, c.column, qPrintable(uids[i - 1]), qPrintable(uids[i]));
            return false;
          }
        }
        return true;
      };
      // The tab has to be in front and laid out before the click, because the heading's position
      // is read from the live header. processEvents lets pending layout work finish.
      w->nb->setCurrentWidget(tab_named(*w, c.table));
      QApplication::processEvents();
      click_heading();
      QVERIFY2(ordered(true), c.column);
      click_heading();
      QVERIFY2(ordered(false), c.column);
      click_heading();
      QCOMPARE(table->uid_at(0), table->model->row(0).uid);  // back in inventory order
      QCOMPARE(table->uid_at(FLEET - 1), table->model->row(FLEET - 1).uid);
    }
  }

  // Typing matches host name, IP address, OS, notes and state in any case, on
  // every table, whether or not the table shows that field.
  void filters_by_each_field() {
    Window w;
    load_fleet(*w);
    using Match = std::function<bool(const SourceServer&, const QString&)>;
    // Each case judges a single field, so its text must not turn up in another one. "22.04" is fit
    // for this: the addresses are built from plain numbers, so no part of them is written "04".
    const struct {
      const char* typed;
      Match match;
    } cases[] = {
        {"app-0004", [](const SourceServer& s, const QString& t) { return contains_ci(s.hostname, t); }},
        {"127.0.3.1", [](const SourceServer& s, const QString& t) { return contains_ci(s.ip_address, t); }},
        {"WINDOWS server", [](const SourceServer& s, const QString& t) { return contains_ci(s.os_name, t); }},
        {"22.04", [](const SourceServer& s, const QString& t) { return contains_ci(s.os_version, t); }},
        {"ubuntu 22", [](const SourceServer& s, const QString& t) { return contains_ci(s.os_name + " " + s.os_version, t); }},
        {"rack b7", [](const SourceServer& s, const QString& t) { return contains_ci(s.notes, t); }},
        {"test FAILED", [](const SourceServer& s, const QString&) { return s.state == ServerState::TEST_FAILED; }},
        {"  db-0999 ", [](const SourceServer& s, const QString&) { return contains_ci(s.hostname, "db-0999"); }},
        {"nothing-like-this", [](const SourceServer&, const QString&) { return false; }},
    };
    for (const char* name : {"inventory", "plan", "monitor"}) {
      ScrolledTree* table = table_named(*w, name);
      TableFilterBar* bar = bar_named(*w, name);
      for (const auto& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        int expected = 0;
        // A match adds 1 to the count. The text is trimmed because the filter is expected to
        // ignore outer blanks, as in "  db-0999 ", while the box itself receives the text
        // untrimmed.
        for (const SourceServer& server : w->servers) expected += c.match(server, typed.trimmed());
        bar->e_filter->setText(typed);
        const QStringList uids = shown_uids(table);
        QVERIFY2(uids.size() == expected, qPrintable(QStringLiteral("%1 '%2': %3 shown, %4 expected")
                                                         .arg(name, typed).arg(uids.size()).arg(expected)));
        // With the count already equal to the expected one, finding that each shown row matches
        // proves that exactly the right rows are shown; neither check would be enough alone.
        for (const QString& uid : uids) QVERIFY(c.match(*w->servers.find(ss(uid)), typed.trimmed()));
        QCOMPARE(bar->lbl_showing->text(), QStringLiteral("showing %1 of %2").arg(expected).arg(FLEET));
      }
      bar->clear_text();
      // Clearing has to bring the whole fleet back, which also shows that the cases left no rows
      // behind.
      QCOMPARE(table->proxy->rowCount(), FLEET);
    }
  }

  // Each chooser entry shows exactly its states, together with the typed text;
  // a click on a tile shows what the tile counts; rows follow engine events.
  void state_chooser_and_tiles() {
    Window w;
    show_active(w);
    load_fleet(*w);
    using Shows = std::function<bool(const SourceServer&)>;
    const auto held = [](const SourceServer& s) { return s.run->held_after.has_value(); };
    // A held server is excluded here before its state is looked up, so it is expected under
    // "Awaiting next phase" whether or not RUNNING_STATES lists TEST_PASSED.
    const auto running = [&](const SourceServer& s) {
      return !held(s) && std::find(RUNNING_STATES.begin(), RUNNING_STATES.end(), s.state) != RUNNING_STATES.end();
    };
    const auto failed = [](const SourceServer& s) {
      return s.state == ServerState::FAILED || s.state == ServerState::TEST_FAILED;
    };
    const struct {
      const char* label;
      Shows shows;
    } cases[] = {
        {"All", [](const SourceServer&) { return true; }},
        {"Failed", failed},
        {"Running", running},
        {"Awaiting next phase", held},
        {"Migrated", [](const SourceServer& s) { return s.state == ServerState::COMPLETED; }},
        {"Not started",
         [](const SourceServer& s) {
           return s.state == ServerState::DISCOVERED || s.state == ServerState::VALIDATED ||
                  s.state == ServerState::PLANNED;
         }},
        {"Queued",
         [&](const SourceServer& s) { return !running(s) && !failed(s) && s.state != ServerState::COMPLETED; }},
    };
    ScrolledTree* inventory = w->tab_inv->inv_tree;
    for (const auto& c : cases) {
      QVERIFY(w->tab_inv->inv_filter->show_state(c.label));
      int expected = 0;
      for (const SourceServer& server : w->servers) expected += c.shows(server);
      QCOMPARE(inventory->proxy->rowCount(), expected);
      // Guards against an empty pass: with no held servers, 0 would equal 0 and the loops below
      // would check nothing. The held servers come from the i % 89 rule in fleet().
      if (QByteArray(c.label) == "Awaiting next phase") QVERIFY(expected > 0);
      for (const QString& uid : shown_uids(inventory)) QVERIFY(c.shows(*w->servers.find(ss(uid))));
      // With text: both must hold.
      w->tab_inv->inv_filter->e_filter->setText("windows");
      for (const QString& uid : shown_uids(inventory)) {
        const SourceServer& server = *w->servers.find(ss(uid));
        // In this fleet "windows" occurs in the OS name alone, so the exact name can be checked.
        // The count is not compared here, just that both conditions hold for the rows shown.
        QVERIFY(c.shows(server) && server.os_name == "Windows Server");
      }
      w->tab_inv->inv_filter->clear_text();
    }

    // The tiles are on the Monitor tab, which has to be in front before they are clicked.
    w->nb->setCurrentWidget(w->tab_mon);
    ScrolledTree* monitor = w->tab_mon->mon_tree;
    for (const char* tile : {"Running", "Migrated", "Failed", "Queued", "Total"}) {
      QLabel* number = w->tab_mon->stat_labels[tile];
      // stat_labels holds the number's label; the click goes to its parent, the tile around it.
      QTest::mouseClick(number->parentWidget(), Qt::LeftButton);
      // The tile names double as chooser entries, except "Total", which has to select "All".
      QCOMPARE(w->tab_mon->mon_filter->cmb_state->currentText(),
               QString::fromLatin1(tile) == "Total" ? QStringLiteral("All") : QString::fromLatin1(tile));
      QCOMPARE(QString::number(monitor->proxy->rowCount()), number->text());
    }

    // A failed server that an engine event shows migrated leaves the "Failed" view.
    QTest::mouseClick(w->tab_mon->stat_labels["Failed"]->parentWidget(), Qt::LeftButton);
    const int failed_shown = monitor->proxy->rowCount();
    // A copy, so changing its state leaves the stored record alone until the snapshot is applied,
    // as an engine event would do it. Row 0 exists because the fleet contains failed servers.
    SourceServer snapshot = *w->servers.find(ss(monitor->uid_at(0)));
    snapshot.state = ServerState::COMPLETED;
    QVERIFY(w->apply_server_snapshot(snapshot));
    // The table and the tile are read directly afterwards without waiting, so pending updates have
    // to be flushed first.
    w->flush_server_updates();
    QCOMPARE(monitor->proxy->rowCount(), failed_shown - 1);
    QVERIFY(!shown_uids(monitor).contains(qs(snapshot.uid())));
    QCOMPARE(w->tab_mon->stat_labels["Failed"]->text(), QString::number(failed_shown - 1));
  }

  // Actions see only shown rows: a selected row the filter hides is dropped
  // from the selection for good, so a wider filter does not bring it back.
  void hidden_rows_are_never_acted_on() {
    Window w;
    load_fleet(*w);
    ScrolledTree* inventory = w->tab_inv->inv_tree;
    const QStringList picked = {inventory->model->row(5).uid, inventory->model->row(6).uid,
                                inventory->model->row(7).uid};
    inventory->select_uids(picked);
    QCOMPARE(w->selection().uids.size(), std::size_t{3});
    const QString keep_host = qs(w->servers.find(ss(picked[1]))->hostname);
    // The full host name belongs to one server, so this filter hides the other two picked rows and
    // leaves the middle one.
    w->tab_inv->inv_filter->e_filter->setText(keep_host);
    QCOMPARE(w->selection().uids, std::vector<std::string>{ss(picked[1])});
    w->tab_inv->inv_filter->clear_text();
    // The important step: the filter is gone and all three rows are visible again, yet the two
    // that were hidden must stay unselected.
    QCOMPARE(w->selection().uids, std::vector<std::string>{ss(picked[1])});

    w.prompts->answers = {true};
    w->tab_inv->on_remove_server();
    // The question has to name 1 server, not the 3 picked at first; the two checks after it
    // confirm that the others are still in the inventory.
    QCOMPARE(w.prompts->questions.last(), QStringLiteral("Remove 1 server(s) from the inventory?"));
    QVERIFY(!w->servers.contains(ss(picked[1])));
    QVERIFY(w->servers.contains(ss(picked[0])) && w->servers.contains(ss(picked[2])));

    // The plan tab's selection, hidden by its own filter, is not taken either.
    QVERIFY(w->servers.find(ss(picked[0]))->state != ServerState::COMPLETED);
    w->tab_plan->plan_tree->select_uids({picked[0]});
    QCOMPARE(w->selection().uids, std::vector<std::string>{ss(picked[0])});
    // The check above rules out COMPLETED for this server, so "Migrated" is certain to hide its
    // row.
    w->tab_plan->plan_filter->show_state("Migrated");
    QVERIFY(w->selection().uids.empty());
    w->tab_plan->plan_filter->show_state("All");
    QVERIFY(w->selection().uids.empty());
  }

  // The split between the monitor table and the log is the fifth setting: kept
  // over a restart; a damaged value leaves the default split.
  void splitter_kept_across_a_restart() {
    // Both lists are declared outside the block because the first window has to be gone before the
    // restarted ones are compared with them.
    QList<int> moved;
    QList<int> fresh;
    {
      Window w;
      show_active(w);
      w->nb->setCurrentWidget(w->tab_mon);
      QApplication::processEvents();
      fresh = w->tab_mon->splitter->sizes();
      QCOMPARE(fresh.size(), 2);
      // Moves 160 pixels from the second pane to the first, leaving the sum unchanged.
      w->tab_mon->splitter->setSizes({fresh[0] + 160, fresh[1] - 160});
      // Read back instead of assumed, since QSplitter may adjust requested sizes to the minimum
      // sizes of its panes.
      moved = w->tab_mon->splitter->sizes();
      QVERIFY(moved != fresh);
      w->close();
      // Loaded right after close(), so the sizes have to be on record by the time the window has
      // closed, not later in its destructor.
      const Json settings = credentials_store::load_settings();
      QVERIFY(settings[SPLITTER_SETTING] == Json::array({moved[0], moved[1]}));
    }
    // Builds a second window of the same size on the same tab, so that its sizes can be compared
    // directly. If the window does not appear it returns an empty list, which equals neither of
    // the two-element lists.
    const auto restarted_sizes = [] {
      MigrationApp again;
      again.resize(1360, 860);
      again.show();
      again.nb->setCurrentWidget(again.tab_mon);
      if (!QTest::qWaitForWindowExposed(&again)) return QList<int>{};
      QApplication::processEvents();
      return again.tab_mon->splitter->sizes();
    };
    QCOMPARE(restarted_sizes(), moved);

    // In turn: a text instead of an array, too few sizes, a negative one, one beyond the range of
    // a 32-bit int, a fraction, and two panes of no size. For each the window has to come up with
    // the default split.
    for (const Json& damaged : {Json("120,300"), Json::array({400}), Json::array({-5, 300}),
                                Json::array({400, 1e12}), Json::array({400.5, 300}), Json::array({0, 0})}) {
      // Loading before saving keeps the other settings; just the splitter entry is replaced in
      // each round.
      Json settings = credentials_store::load_settings();
      settings[SPLITTER_SETTING] = damaged;
      credentials_store::save_settings(settings);
      QCOMPARE(restarted_sizes(), fresh);
    }
  }

  // The level chooser hides lower lines (and the continuation lines of a hidden
  // message), also those logged later; the saved log stays whole; find skips
  // hidden lines, wraps around, and says when nothing matches.
  void log_level_and_find() {
    Window w;
    // Starts from an empty log, so that lines written while the window was built cannot mix with
    // the scripted ones.
    w->clear_log();
    w->log("d-1 probe", LogLevel::DEBUG);
    w->log("i-1 started", LogLevel::INFO);
    w->log("s-1 done", LogLevel::SUCCESS, "web-01");
    w->log("w-1 slow agent", LogLevel::WARNING, "web-02");
    w->log("i-2 first line\ni-2 second line", LogLevel::INFO);
    w->log("e-1 failed", LogLevel::ERROR, "db-01");
    LogFilterBar* tools = w->tab_mon->log_tools;
    // Reduces the shown lines to short tags in the order they appear, so comparing the lists
    // checks order as well as visibility. Searching within the line leaves room for whatever else
    // the log puts there.
    const auto tags = [&w] {
      QStringList seen;
      for (const QString& line : shown_log_lines(*w)) {
        for (const char* tag : {"d-1", "i-1", "s-1", "w-1", "i-2 first", "i-2 second", "e-1"}) {
          if (line.contains(QLatin1String(tag))) seen << QString::fromLatin1(tag);
        }
      }
      return seen;
    };
    const struct {
      const char* choice;
      QStringList shown;
    } cases[] = {
        {"All", {"d-1", "i-1", "s-1", "w-1", "i-2 first", "i-2 second", "e-1"}},
        {"INFO and above", {"i-1", "s-1", "w-1", "i-2 first", "i-2 second", "e-1"}},
        {"WARNING and above", {"w-1", "e-1"}},
        {"ERROR", {"e-1"}},
    };
    for (const auto& c : cases) {
      tools->cmb_log_level->setCurrentText(c.choice);
      QCOMPARE(tags(), c.shown);
    }
    // The loop ended on "ERROR"; this level is set so that the next two messages fall on either
    // side of it.
    tools->cmb_log_level->setCurrentText("WARNING and above");
    w->log("i-3 later", LogLevel::INFO);
    w->log("w-3 later", LogLevel::WARNING);
    QVERIFY(!shown_log_lines(*w).join('\n').contains("i-3 later"));
    QVERIFY(shown_log_lines(*w).join('\n').contains("w-3 later"));

    const QString path = QDir(QDir::tempPath()).filePath("fleet-window-log.txt");
    // The path is queued first because saving asks for a file name. The chooser still stands at
    // "WARNING and above", so finding d-1 and i-3 in the file proves that hidden lines are saved
    // too.
    w.prompts->files = {path};
    w->on_save_log();
    const QString saved = qs(read_file(ss(path)));
    for (const char* tag : {"d-1", "i-1", "s-1", "w-1", "i-2 second line", "e-1", "i-3 later", "w-3 later"}) {
      QVERIFY2(saved.contains(QLatin1String(tag)), tag);
    }
    QFile::remove(path);

    tools->e_find->setText("-1 ");  // in d-1, i-1, s-1 (hidden), w-1 and e-1 (shown)
    QVERIFY(tools->find_next());
    QVERIFY(selected_log_line(*w).contains("w-1 slow agent"));
    QVERIFY(tools->find_next());
    QVERIFY(selected_log_line(*w).contains("e-1 failed"));
    QVERIFY(tools->find_next());  // wraps to the top
    QVERIFY(selected_log_line(*w).contains("w-1 slow agent"));
    QVERIFY(tools->find_previous());  // and back around the other way
    QVERIFY(selected_log_line(*w).contains("e-1 failed"));
    // The box keeps this text through the next steps. The search fails while INFO lines are hidden
    // and succeeds once the level is "All", so the miss came from the level and not from the text.
    tools->e_find->setText("i-2 second");
    QVERIFY(!tools->find_next());  // present, but hidden
    QCOMPARE(tools->lbl_find->text(), QStringLiteral("not found"));
    tools->cmb_log_level->setCurrentText("All");
    QVERIFY(tools->find_next());
    QVERIFY(selected_log_line(*w).contains("i-2 second line"));
  }

  // "Cancel selected" cancels the selected running servers through their own
  // flags; the others of the run go on.
  void cancel_selected_cancels_only_those() {
    Window w;
    QVERIFY(ready_for_run(*w));
    // At this speed the run is still under way while the test selects and cancels; a faster one
    // could finish first.
    w->tab_plan->cmb_speed->setCurrentText("1x");
    w->tab_plan->e_concurrency->setValue(4);
    w.prompts->answers = {true};
    w->tab_mon->on_start();
    QVERIFY2(w->orchestrator && w->orchestrator->running(), qPrintable(log_text(*w)));
    // Waits for three running servers, so that one is left after two are cancelled.
    QVERIFY(wait_for([&w] { return w->tab_mon->stat_labels["Running"]->text().toInt() >= 3; }, 120000));
    w->tab_mon->mon_filter->show_state("Running");
    ScrolledTree* monitor = w->tab_mon->mon_tree;
    // Remembers uids and not row numbers, because rows move and leave the filtered view as states
    // change.
    const QStringList picked = {monitor->uid_at(0), monitor->uid_at(1)};
    // Widened before selecting: with "Running" still set, a server that changed state would be
    // hidden and so dropped from the selection.
    w->tab_mon->mon_filter->show_state("All");
    monitor->select_uids(picked);
    w->tab_mon->btn_cancel_selected->click();
    QVERIFY(wait_for([&] {
      return std::all_of(picked.begin(), picked.end(), [&](const QString& uid) {
        return w->servers.find(ss(uid))->state == ServerState::CANCELLED;
      });
    }, 60000));
    for (const SourceServer& server : w->servers) {
      if (!picked.contains(qs(server.uid()))) QVERIFY(server.state != ServerState::CANCELLED);
    }
    // Cancelling single servers must not end the run as a whole.
    QVERIFY(w->orchestrator->running());
    for (const QString& uid : picked) {
      QVERIFY(log_text(*w).contains("Cancellation requested for " + qs(w->servers.find(ss(uid))->hostname)));
    }
    // Finished servers are not cancelled again.
    monitor->select_uids(picked);
    // Called directly, with cancelled servers selected, to reach the message for a selection that
    // has nothing left to cancel.
    w->tab_mon->on_cancel_selected();
    QCOMPARE(w.prompts->texts(MessageKind::Info).last(),
             QStringLiteral("None of the selected servers is still migrating."));
    // Ends the remaining run before the window is destroyed.
    w.prompts->answers = {true};
    w->tab_mon->on_cancel_all();
    QVERIFY(wait_until_idle(*w));
  }

  // "Cancel all" asks first in every mode (No by default when live); No lets
  // the run go on.
  void cancel_all_asks_first() {
    Window w;
    QVERIFY(ready_for_run(*w));
    w->tab_plan->cmb_speed->setCurrentText("1x");
    w.prompts->answers = {true};
    w->tab_mon->on_start();
    QVERIFY(w->orchestrator && w->orchestrator->running());
    // Compared as a whole text, so the 10 depends on the number of servers ready_for_run puts into
    // the run.
    const QString question = QStringLiteral("Cancel 10 running migration(s)?");
    w.prompts->answers = {false};
    w->tab_plan->btn_cancel->click();
    QCOMPARE(w.prompts->questions.last(), question);
    QVERIFY(!w.prompts->default_no_questions.contains(question));
    QVERIFY(w->orchestrator->running());

    // The question follows the run's backend, not the mode chooser.
    w->mode_var->setCurrentText(MODE_LIVE);
    // Mode now says live, but the running backend is still the simulated one, so the question must
    // stay out of default_no_questions.
    w.prompts->answers = {false};
    w->tab_mon->on_cancel_all();
    QVERIFY(!w.prompts->default_no_questions.contains(question));
    w.prompts->answers = {true};
    w->tab_mon->on_cancel_all();
    QVERIFY(wait_until_idle(*w));
    // Takes in the events still queued, so that the stored states are up to date when they are
    // checked.
    w->drain_events();
    for (const SourceServer& server : w->servers) QCOMPARE(server.state, ServerState::CANCELLED);

    // A run whose backend bills: No is the default.
    w->mode_var->setCurrentText(MODE_SIMULATED);
    // The cancelled servers are put back to PLANNED so that the same ones can form a second run.
    for (SourceServer& server : w->servers) server.record(ServerState::PLANNED, "ready again", 0.0);
    const std::vector<SourceServer> run = wave_order(w->servers);
    OrchestratorOptions options;
    options.credentials = w->credentials;
    options.target = w->tab_target->read_target();
    // Replaces the orchestrator directly instead of going through on_start, which is how the
    // lookalike backend gets in. The mode chooser stands at simulated by now, so a default of No
    // can come from the backend alone.
    w->orchestrator = std::make_shared<Orchestrator>(
        std::make_shared<BillingLookalike>(w->credentials, SimulatorOptions{.speed = 1.0}), options);
    // on_start is bypassed, so the Monitor tab has to be given the servers of this run by hand.
    w->tab_mon->refresh_monitor(run);
    w->orchestrator->start(run);
    w.prompts->answers = {false};
    w->tab_mon->on_cancel_all();
    QCOMPARE(w.prompts->default_no_questions.last(), question);
    QVERIFY(w->orchestrator->running());
    w.prompts->answers = {true};
    w->tab_mon->on_cancel_all();
    QVERIFY(wait_for([&w] { return !w->orchestrator->running(); }, 60000));
  }

  // A simulated start before any connection test with VM Import/Export or
  // rebuild servers says they would be refused and offers the test first.
  void pre_start_question_offers_the_connection_test() {
    const struct {
      const char* name;
      bool connected;
      std::vector<MigrationMethod> methods;  // of the selected servers
      bool asked;
    } cases[] = {
        {"image and rebuild, no test", false, {MigrationMethod::VMIE, MigrationMethod::EC2, MigrationMethod::MGN}, true},
        {"MGN only, no test", false, {MigrationMethod::MGN, MigrationMethod::MGN}, false},
        {"image after a test", true, {MigrationMethod::VMIE}, false},
    };
    for (const auto& c : cases) {
      for (const bool test_first : {true, false}) {
        // A new window for every case and answer, so that a connection or a run from an earlier
        // round cannot affect the next one.
        Window w;
        load_sample(*w);
        if (c.connected) QVERIFY(connect_simulated(*w));
        QStringList picked;
        // Works as a shopping list: a server is picked if its method is still on it, and that
        // entry is then crossed off. {MGN, MGN} therefore picks the first two MGN servers of the
        // sample and no more.
        std::vector<MigrationMethod> left = c.methods;
        for (SourceServer& server : w->servers) {
          auto wanted = std::find(left.begin(), left.end(), server.method);
          if (wanted == left.end()) continue;
          left.erase(wanted);
          picked << qs(server.uid());
        }
        // Entries left over would mean that the sample lacks a server of some method, and the case
        // would not test what it says.
        QVERIFY2(left.empty(), c.name);
        w->tab_inv->inv_tree->select_uids(picked);
        w.prompts->answers = {test_first};
        w->tab_mon->on_start();
        // Servers whose method is not MGN are the ones the question counts. The first case has two
        // of them among three, so the text has to begin "2 of the 3 server(s)".
        const QString refused = QString::number(std::count_if(c.methods.begin(), c.methods.end(), [](MigrationMethod m) {
          return m != MigrationMethod::MGN;
        }));
        // The list is tested for emptiness before first(), which must not be called on an empty
        // list. Looking at the first question and its opening words tells this question from
        // others that the start may ask.
        const bool asked = !w.prompts->questions.isEmpty() &&
                           w.prompts->questions.first().startsWith(refused + " of the " + QString::number(picked.size()) +
                                                                   " server(s) use VM Import/Export or a rebuild");
        QVERIFY2(asked == c.asked, c.name);
        if (c.asked) QVERIFY(w.prompts->questions.first().contains("Run \"Test connection\" first?"));
        if (c.asked && test_first) {
          QVERIFY2(!w->orchestrator, c.name);  // nothing started
          QCOMPARE(w->nb->currentWidget(), static_cast<QWidget*>(w->tab_conn));
          QVERIFY(wait_for([&w] { return w->provider != nullptr; }));  // the test ran
        } else {
          // Reached when the question was declined and also when it was not asked, whichever
          // answer had been queued.
          QVERIFY2(w->orchestrator != nullptr, c.name);  // the start went on
        }
      }
    }
  }

  // Ctrl+F goes to the current table's filter (or, from the log, to its find
  // box); Escape clears the filter; Delete and Enter on the inventory table
  // remove and edit.
  void keyboard_paths() {
    Window w;
    show_active(w);
    load_fleet(*w, 200);
    for (const char* name : {"inventory", "plan", "monitor"}) {
      ScrolledTree* table = table_named(*w, name);
      TableFilterBar* bar = bar_named(*w, name);
      w->nb->setCurrentWidget(tab_named(*w, name));
      // The shortcut is tried from the table, so the table needs the focus first; the key must
      // then move it to that tab's own filter box.
      table->tree->setFocus();
      QTest::keyClick(table->tree, Qt::Key_F, Qt::ControlModifier);
      QVERIFY2(focus_is(bar->e_filter), name);
      QTest::keyClicks(bar->e_filter, "app-0001");
      // The typed prefix covers the numbers 10 to 19, and of these the multiples of 3 carry the
      // App- prefix.
      QCOMPARE(table->proxy->rowCount(), 3);  // App-00012, App-00015, App-00018
      QTest::keyClick(bar->e_filter, Qt::Key_Escape);
      QVERIFY(bar->e_filter->text().isEmpty());
      QCOMPARE(table->proxy->rowCount(), 200);
    }
    // The loop ends on the monitor tab, so that tab is still in front when the log takes the
    // focus.
    w->log_text->setFocus();
    QTest::keyClick(w->log_text, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(focus_is(w->tab_mon->log_tools->e_find));

    w->nb->setCurrentWidget(w->tab_inv);
    ScrolledTree* inventory = w->tab_inv->inv_tree;
    const QString first = inventory->uid_at(0);
    inventory->select_uids({first});
    inventory->tree->setFocus();
    QString dialog_title;
    // Queued before the key press, because the dialog is open and closed again during it. The
    // title is captured by reference and is filled by the time keyClick returns.
    w.prompts->dialogs.push_back([&dialog_title](QDialog& dialog) {
      dialog_title = dialog.windowTitle();
      dialog.reject();
    });
    QTest::keyClick(inventory->tree, Qt::Key_Return);
    QVERIFY(dialog_title.contains("Edit source server"));
    w.prompts->answers = {true};
    // Rejecting the dialog left the server in place and selected, so Delete acts on the same row
    // without a new selection.
    QTest::keyClick(inventory->tree, Qt::Key_Delete);
    QCOMPARE(w.prompts->questions.last(), QStringLiteral("Remove 1 server(s) from the inventory?"));
    QVERIFY(!w->servers.contains(ss(first)));
  }
};

// Q_OBJECT in a .cpp file needs the moc output included after the class.
VARNMOOR_GUI_TEST_MAIN(FleetWindowTest)
#include "fleet_window_test.moc"
