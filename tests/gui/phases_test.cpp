// Phases in the window: "Stop after" holds the servers of a run after that
// phase and a later start goes on from there; "Revert" asks first (No by
// default) and moves a held server back one phase.
#include "gui_test_support.h"
#include "models/phase_hold.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "widgets/phase_controls.h"

using namespace varnmoor;
using namespace varnmoor::gui;
using namespace varnmoor::gui::testing;

namespace {

// The first MGN server of the sample fleet.
std::string first_mgn(MigrationApp& app) {
  for (const SourceServer& server : app.servers) {
    if (server.method == MigrationMethod::MGN) return server.uid();
  }
  return {};
}

// Runs the one server with "Stop after" at `stop_index` ("—", "Replication", "Test", "Cutover").
bool run_one(Window& w, const std::string& uid, int stop_index) {
  w->tab_plan->phase_controls->cmb_stop_after->setCurrentIndex(stop_index);
  w->tab_inv->inv_tree->select_uids({qs(uid)});
  w->tab_mon->on_start();
  return w->orchestrator && wait_until_idle(*w);
}

// Ready for a run at a speed that replicates the sample's disks at once.
bool ready(Window& w) {
  if (!ready_for_run(*w)) return false;
  w->tab_plan->cmb_speed->addItem("100000x");
  w->tab_plan->cmb_speed->setCurrentText("100000x");
  return true;
}

}  // namespace

class PhasesTest : public QObject {
  Q_OBJECT
 private slots:
  void stop_after_holds_servers_and_a_later_start_goes_on() {
    Window w;
    QVERIFY(ready(w));
    const QComboBox* stop = w->tab_plan->phase_controls->cmb_stop_after;
    QCOMPARE(stop->count(), 4);
    QCOMPARE(stop->itemText(0), QString::fromUtf8("\u2014"));
    QCOMPARE(stop->itemText(3), QStringLiteral("Cutover"));
    const std::string uid = first_mgn(*w);

    QVERIFY2(run_one(w, uid, 1), qPrintable(log_text(*w)));
    const SourceServer* server = w->servers.find(uid);
    QCOMPARE(server->state, ServerState::REPLICATION_READY);
    QCOMPARE(awaiting_text(*server), std::string("awaiting test"));
    QVERIFY(log_text(*w).contains("] held, awaiting test"));

    QVERIFY2(run_one(w, uid, 2), qPrintable(log_text(*w)));
    server = w->servers.find(uid);
    QVERIFY(log_text(*w).contains("] continuing at Replication in sync"));
    QCOMPARE(server->state, ServerState::TEST_PASSED);
    QCOMPARE(awaiting_text(*server), std::string("awaiting cutover"));

    // "—": to the end.
    QVERIFY2(run_one(w, uid, 0), qPrintable(log_text(*w)));
    server = w->servers.find(uid);
    QCOMPARE(server->state, ServerState::COMPLETED);
    QVERIFY(!is_held(*server));
    QCOMPARE(w.prompts->unscripted, 0);
  }

  void revert_asks_with_no_as_default_and_moves_the_server_back() {
    Window w;
    QVERIFY(ready(w));
    const std::string uid = first_mgn(*w);
    QVERIFY2(run_one(w, uid, 2), qPrintable(log_text(*w)));
    QCOMPARE(w->servers.find(uid)->state, ServerState::TEST_PASSED);

    w->tab_inv->inv_tree->select_uids({qs(uid)});
    w.prompts->answers = {false};
    w->tab_plan->phase_controls->btn_revert->click();
    QCOMPARE(w.prompts->default_no_questions.size(), 1);
    QVERIFY2(w.prompts->default_no_questions.last().startsWith("Move 1 server(s) back one phase"),
             qPrintable(w.prompts->default_no_questions.last()));
    QCOMPARE(w->servers.find(uid)->state, ServerState::TEST_PASSED);

    w->tab_inv->inv_tree->select_uids({qs(uid)});
    w.prompts->answers = {true};
    w->tab_plan->phase_controls->btn_revert->click();
    QVERIFY(wait_for([&w] { return !w->run_records && w->tab_plan->phase_controls->btn_revert->isEnabled(); }));
    const SourceServer* server = w->servers.find(uid);
    QCOMPARE(server->state, ServerState::REPLICATION_READY);
    QCOMPARE(awaiting_text(*server), std::string("awaiting test"));
    QVERIFY(server->run->target_instance_ids.empty());
    QVERIFY(log_text(*w).contains("Replication in sync - test reverted"));
    QVERIFY2(!w->run_records, "the project lock is released");

    // A server in sync has nothing to move back: refused, nothing asked.
    w->tab_inv->inv_tree->select_uids({qs(uid)});
    w->tab_plan->phase_controls->btn_revert->click();
    QCOMPARE(w.prompts->default_no_questions.size(), 2);
    QVERIFY(w.prompts->texts(MessageKind::Error).last().contains("it stands at Replication in sync"));
    QCOMPARE(w.prompts->unscripted, 0);
  }
};

VARNMOOR_GUI_TEST_MAIN(PhasesTest)
#include "phases_test.moc"
