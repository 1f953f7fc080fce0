// The wave chooser above the Plan and Monitor tables, the start that takes the
// wave shown, and each wave's standing above the Monitor table.
#include <set>

#include "gui_test_support.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "widgets/wave_chooser.h"
#include "widgets/wave_status_panel.h"

namespace varnmoor::gui::testing {

namespace {

// The host names a table shows, in table order.
QStringList hosts_of(const ScrolledTree* table) {
  QStringList hosts;
  for (int row = 0; row < table->model->rowCount(); ++row) hosts << table->model->row(row).values[0];
  return hosts;
}

// As the operator picks an entry: the chooser's own signal.
void choose(WaveChooser* chooser, const QString& text) {
  const int index = chooser->findText(text);
  QVERIFY2(index >= 0, qPrintable(text));
  chooser->setCurrentIndex(index);
  emit chooser->activated(index);
}

std::string uid_of(MigrationApp& app, const std::string& host) {
  for (const SourceServer& server : app.servers) {
    if (server.hostname == host) return server.uid();
  }
  return {};
}

}  // namespace

class WaveChooserTest : public QObject {
  Q_OBJECT
 private slots:
  void the_chooser_filters_the_plan_and_monitor_tables() {
    Window w;
    load_sample(*w);
    WaveChooser* plan_waves = w->tab_plan->wave_chooser;
    QStringList offered;
    for (int i = 0; i < plan_waves->count(); ++i) offered << plan_waves->itemText(i);
    QCOMPARE(offered, QStringList({"All waves", "Wave 1", "Wave 2", "Wave 3", "Wave 4", "Wave 5"}));
    QCOMPARE(w->tab_plan->plan_tree->model->rowCount(), 10);
    QVERIFY2(w->tab_mon->wave_status->text().startsWith("Wave 1 (3): 3 not started\n"),
             qPrintable(w->tab_mon->wave_status->text()));
    const QString all_costs = w->tab_plan->plan_cost->text();

    choose(plan_waves, "Wave 2");
    QCOMPARE(w->tab_plan->plan_cost->text(), all_costs);  // the run rate of every target, whatever is shown
    QCOMPARE(hosts_of(w->tab_plan->plan_tree), QStringList({"web-lb-01", "web-app-01", "web-app-02"}));
    // A change to a server of another wave does not bring its row in; one of the wave shown is redrawn.
    SourceServer other = *w->servers.find(uid_of(*w, "erp-app-01"));
    other.record(ServerState::REPLICATING);
    w->tab_plan->update_row(other);
    QCOMPARE(w->tab_plan->plan_tree->model->rowCount(), 3);
    // A server moved out of the wave shown leaves the table; the offer follows the plan's waves.
    w->servers.find(uid_of(*w, "web-lb-01"))->wave = 9;
    w->refresh_tables();
    QCOMPARE(hosts_of(w->tab_plan->plan_tree), QStringList({"web-app-01", "web-app-02"}));
    QCOMPARE(plan_waves->itemText(plan_waves->count() - 1), QStringLiteral("Wave 9"));

    w->tab_mon->refresh_monitor(wave_order(w->servers));
    QCOMPARE(w->tab_mon->mon_tree->model->rowCount(), 10);
    choose(w->tab_mon->wave_chooser, "Wave 3");
    QCOMPARE(hosts_of(w->tab_mon->mon_tree), QStringList({"win-sql-01", "win-file-01"}));
    w->tab_mon->update_monitor_row(*w->servers.find(uid_of(*w, "erp-db-01")));
    QCOMPARE(w->tab_mon->mon_tree->model->rowCount(), 2);
    choose(w->tab_mon->wave_chooser, "All waves");
    QCOMPARE(w->tab_mon->mon_tree->model->rowCount(), 10);

    choose(plan_waves, "All waves");
    QCOMPARE(w->tab_plan->plan_tree->model->rowCount(), 10);
  }

  void a_start_with_nothing_selected_takes_the_wave_shown() {
    Window w;
    QVERIFY(ready_for_run(*w));
    choose(w->tab_plan->wave_chooser, "Wave 2");
    w->tab_plan->cmb_speed->setCurrentText("60x");
    w.prompts->answers.push_back(true);
    w->tab_plan->btn_start->click();
    QCOMPARE(w.prompts->questions.size(), 1);
    QCOMPARE(w.prompts->questions.front(),
             QStringLiteral("No servers are selected. Migrate the 3 server(s) of wave 2 (the wave shown)?"));
    QVERIFY(wait_until_idle(*w));
    std::set<std::string> migrated;
    for (const SourceServer& server : w->servers) {
      if (server.state == ServerState::COMPLETED) migrated.insert(server.hostname);
      if (server.wave != 2) QCOMPARE(server.state, ServerState::DISCOVERED);
    }
    QCOMPARE(migrated, (std::set<std::string>{"web-lb-01", "web-app-01", "web-app-02"}));
    QVERIFY(log_text(*w).contains("Migrating the 3 server(s) of wave 2 (the wave shown)"));
    QCOMPARE(w.prompts->unscripted, 0);

    // Where each wave stands, above the Monitor table.
    const QString status = w->tab_mon->wave_status->text();
    QVERIFY2(status.startsWith("Wave 1 (3): 3 not started\nWave 2 (3): 3 migrated\n"), qPrintable(status));
    QVERIFY(!w->tab_mon->wave_status->isHidden());

    // Refused: nothing is asked about the other waves when a wave is shown and declined.
    choose(w->tab_plan->wave_chooser, "Wave 5");
    w.prompts->answers.push_back(false);
    w->tab_plan->btn_start->click();
    QCOMPARE(w.prompts->questions.last(),
             QStringLiteral("No servers are selected. Migrate the 1 server(s) of wave 5 (the wave shown)?"));
    QVERIFY(!w->run_records);
  }
};

}  // namespace varnmoor::gui::testing

VARNMOOR_GUI_TEST_MAIN(varnmoor::gui::testing::WaveChooserTest)
#include "wave_chooser_test.moc"
