// The rehearsal shows the checks of launched instances: the Run frame's check
// boxes, the log lines and monitor details of the checks the simulated
// account's instances passed, and a run without them when the box is cleared.
#include "gui_test_support.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "widgets/launch_check_boxes.h"

using namespace varnmoor;
using namespace varnmoor::gui;
using namespace varnmoor::gui::testing;

namespace {

// Runs the first two servers of the sample (both by MGN) and waits for the end.
QStringList run_two(Window& w) {
  QStringList uids;
  for (int i = 0; i < 2; ++i) uids << qs(w->servers.values()[i].uid());
  w->tab_plan->cmb_speed->setCurrentText("60x");
  w->tab_inv->inv_tree->select_uids(uids);
  w->tab_plan->btn_start->click();
  return uids;
}

QString detail_of(Window& w, const QString& uid) {
  const auto& model = *w->tab_mon->mon_tree->model;
  const TableRow* row = model.find(uid);
  return row ? row->values.value(model.column_of("detail")) : QString();
}

}  // namespace

class LaunchChecksTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { reset_home(); }

  void the_boxes_start_with_status_checks_on_and_ports_off() {
    Window w;
    LaunchCheckBoxes& boxes = *w->tab_plan->run_checks;
    QVERIFY(boxes.checks_var->isChecked());
    QVERIFY(!boxes.ports_var->isChecked());
    QVERIFY(boxes.options().status_checks);
    QVERIFY(!boxes.options().os_ports);
    boxes.ports_var->setChecked(true);
    QVERIFY(boxes.options().os_ports);
    boxes.checks_var->setChecked(false);
    QVERIFY(!boxes.ports_var->isEnabled());
    QVERIFY(!boxes.options().status_checks);
    QVERIFY2(!boxes.options().os_ports, "no port check without the status checks");
  }

  void a_rehearsal_shows_every_instances_checks() {
    Window w;
    QVERIFY(ready_for_run(*w));
    const QStringList uids = run_two(w);
    QVERIFY(wait_until_idle(*w));
    const QString log = log_text(*w);
    for (const QString& uid : uids) {
      QVERIFY(w->servers.find(uid.toStdString()));
      const SourceServer& server = *w->servers.find(uid.toStdString());
      QCOMPARE(server.state, ServerState::COMPLETED);
      const QString host = qs(server.hostname);
      QVERIFY2(log.contains(QRegularExpression("SUCCESS \\[" + host + "\\] test instance i-\\S+: status checks 2/2 passed")),
               qPrintable(log));
      QVERIFY(log.contains(QRegularExpression("SUCCESS \\[" + host + "\\] cutover instance i-\\S+: status checks 2/2 passed")));
      QVERIFY2(detail_of(w, uid).endsWith("; status checks 2/2 passed"), qPrintable(detail_of(w, uid)));
      QCOMPARE(server.run->launch_checks.size(), std::size_t{2});
    }
  }

  void a_rehearsal_without_checks_shows_none() {
    Window w;
    QVERIFY(ready_for_run(*w));
    w->tab_plan->run_checks->checks_var->setChecked(false);
    const QStringList uids = run_two(w);
    QVERIFY(wait_until_idle(*w));
    QVERIFY(!log_text(*w).contains("status checks"));
    for (const QString& uid : uids) {
      QVERIFY(w->servers.find(uid.toStdString()));
      QCOMPARE(w->servers.find(uid.toStdString())->state, ServerState::COMPLETED);
      QVERIFY(!detail_of(w, uid).contains("status checks"));
    }
  }
};

int main(int argc, char** argv) {
  return run_suite(argc, argv, [] { return new LaunchChecksTest; });
}

#include "launch_checks_test.moc"
