// "Check agents" and "Install agents" on the Plan tab, against simulated hosts
// (no connection is made; the inventory carries a loopback address all the same).
#include "gui_test_support.h"
#include "tabs/agent_buttons.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/plan_tab.h"

namespace varnmoor::gui::testing {

namespace {

// Stores one MGN server, refreshes the tables and then selects its row, in that order, because the
// selection works on rows the tables already show. The returned uid is how the tests look up the
// stored record afterwards.
std::string add_loopback_server(MigrationApp& app) {
  SourceServer server{.hostname = "agent-host-01", .ip_address = "127.0.0.1"};
  server.os_name = "Ubuntu";
  server.method = MigrationMethod::MGN;
  app.servers.put(server);
  app.refresh_tables();
  app.tab_inv->inv_tree->select_uids({qs(server.uid())});
  return server.uid();
}

}  // namespace

// The tests build a Window of their own, act through its widgets and read the outcome from the
// recorded prompts, the log text or the stored server record.
class AgentButtonsTest : public QObject {
  Q_OBJECT
 private slots:
  void installing_asks_first_and_defaults_to_no() {
    Window w;
    const std::string uid = add_loopback_server(*w);
    w->tab_plan->agent_buttons->btn_install_agents->click();
    QCOMPARE(w.prompts->default_no_questions.size(), 1);
    QVERIFY(w.prompts->default_no_questions[0].contains("Install the replication agent on 1 host(s)?"));
    // No answer was queued for the question, so the enabled button and the empty status_detail
    // show that nothing was started.
    QVERIFY(w->tab_plan->agent_buttons->btn_install_agents->isEnabled());
    QVERIFY(w->servers.find(uid)->run->status_detail.empty());
  }

  void check_and_install_report_per_host_and_record_the_mgn_id() {
    Window w;
    w->tab_plan->cmb_speed->setCurrentIndex(w->tab_plan->cmb_speed->count() - 1);  // the fastest rehearsal
    QVERIFY(connect_simulated(*w));  // the installer's keys come from the account
    const std::string uid = add_loopback_server(*w);

    w->tab_plan->agent_buttons->btn_check_agents->click();
    // Checked straight after the click, before wait_for gives the result time to arrive.
    QVERIFY(!w->tab_plan->agent_buttons->btn_check_agents->isEnabled());  // busy until the result is in
    QVERIFY(wait_for([&] { return log_text(*w).contains("agent-host-01: agent prerequisites met"); }, 120000));
    QVERIFY(w->tab_plan->agent_buttons->btn_check_agents->isEnabled());

    // The answer has to be queued before the click, because the question is asked during it.
    w.prompts->answers.push_back(true);
    w->tab_plan->agent_buttons->btn_install_agents->click();
    // The first wait sees the install begin; without it the second could pass at once on a button
    // not yet disabled. Its log alternative covers an install that finishes between two polls.
    QVERIFY2(wait_for([&] { return !w->tab_plan->agent_buttons->btn_install_agents->isEnabled() ||
                                   log_text(*w).contains("agent-host-01: agent install"); }) &&
                 wait_for([&] { return w->tab_plan->agent_buttons->btn_install_agents->isEnabled(); }, 120000),
             "the install did not report back");
    QVERIFY2(log_text(*w).contains("agent-host-01: agent installed (MGN source server s-"), qPrintable(log_text(*w)));
    const SourceServer& server = *w->servers.find(uid);
    QCOMPARE(QString::fromStdString(server.run->status_detail), QStringLiteral("agent installed"));
    QVERIFY(!server.run->mgn_source_server_id.empty());
    QCOMPARE(w.prompts->unscripted, 0);
  }

  // "Install agents over SSH/WinRM" is off until ticked; then the run pushes the agent itself.
  void run_with_the_push_option_installs_the_agent_itself() {
    Window w;
    QVERIFY(!w->tab_conn->push_agents_var->isChecked());
    w->tab_plan->cmb_speed->setCurrentIndex(w->tab_plan->cmb_speed->count() - 1);
    QVERIFY(connect_simulated(*w));
    const std::string uid = add_loopback_server(*w);
    // The box has to be ticked before the run starts.
    w->tab_conn->push_agents_var->setChecked(true);
    w->tab_plan->btn_start->click();
    QVERIFY2(wait_for([&] { return w->servers.find(uid)->state == ServerState::COMPLETED; }, 180000),
             qPrintable(log_text(*w)));
    const QString log = log_text(*w);
    QVERIFY2(log.contains("Installing the replication agent on the source host"), qPrintable(log));
    QVERIFY(log.contains("Replication agent installed; waiting for it to register with MGN"));
    // The manual instruction must be absent: the push replaces that step instead of adding to it.
    QVERIFY(!log.contains("Run this on the source host"));
  }

  void servers_of_other_methods_are_not_touched() {
    Window w;
    SourceServer server{.hostname = "image-host", .ip_address = "127.0.0.2"};
    server.method = MigrationMethod::VMIE;
    w->servers.put(server);
    w->refresh_tables();
    w->tab_inv->inv_tree->select_uids({qs(server.uid())});
    w->tab_plan->agent_buttons->btn_check_agents->click();
    // Read without waiting, so the message has to be recorded during the click itself.
    QVERIFY(w.prompts->texts(MessageKind::Info).contains("Select MGN servers in the plan first."));
  }
};

}  // namespace varnmoor::gui::testing

// Q_OBJECT in a .cpp file needs the moc output included after the class.
VARNMOOR_GUI_TEST_MAIN(varnmoor::gui::testing::AgentButtonsTest)
#include "agent_buttons_test.moc"
