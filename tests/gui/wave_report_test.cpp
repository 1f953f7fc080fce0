// The plan tab's sync-time column and wave summary, and the monitor's "Save report".
#include <QFile>
#include <QTemporaryDir>

#include "gui_test_support.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"

namespace varnmoor::gui::testing {

namespace {

// Reads the "sync" cell from the plan tree's model, where rows are keyed by uid and not by
// hostname. The first server with that hostname counts. An unknown host, or one without a plan
// row, gives an empty QString, so the caller's QCOMPARE fails instead of a null row being
// dereferenced.
QString sync_of(MigrationApp& app, const std::string& host) {
  for (const SourceServer& server : app.servers) {
    if (server.hostname != host) continue;
    const TableRow* row = app.tab_plan->plan_tree->model->find(qs(server.uid()));
    return row ? row->values[app.tab_plan->plan_tree->model->column_of("sync")] : QString();
  }
  return {};
}

}  // namespace

class WaveReportTest : public QObject {
  Q_OBJECT
 private slots:
  void plan_shows_each_servers_sync_time_and_the_waves() {
    Window w;
    load_sample(*w);
    // 4,200 GB at 1,000 Mbit/s; a rebuild moves nothing.
    QCOMPARE(sync_of(*w, "erp-db-01"), QStringLiteral("9h 20m"));
    QCOMPARE(sync_of(*w, "legacy-aix-01"), QStringLiteral("0s"));
    // A wave with enough slots lasts as long as its slowest server: wave 1's three servers share
    // three slots, so it takes erp-db-01's 9h 20m. Wave 5 is 150 GB x 8,000 Mbit per GB / 1,000 =
    // 1,200 s, or 20m.
    const QString summary = w->tab_plan->plan_waves->text();
    QVERIFY2(summary.startsWith("Sync estimate at 1,000 Mbit/s, 3 at a time: wave 1: 3 servers, 9,600 GB, 9h 20m"),
             qPrintable(summary));
    QVERIFY2(summary.contains("wave 5: 1 servers, 150 GB, 20m 0s") && summary.endsWith("all waves 1d 5h"),
             qPrintable(summary));

    // With one slot the times add up: 9,600 GB x 8 = 76,800 s, or 21h 20m. The summary follows the
    // spin box by itself, without a refresh_plan() call.
    w->tab_plan->e_concurrency->setValue(1);  // wave 1's three servers one after another
    QVERIFY2(w->tab_plan->plan_waves->text().contains("1 at a time: wave 1: 3 servers, 9,600 GB, 21h 20m"),
             qPrintable(w->tab_plan->plan_waves->text()));

    // At 100 Mbit/s the 4,200 GB take 336,000 s, shown as 3d 21h, because the text keeps the two
    // largest units.
    w->tab_target->e_bw->set("100");
    w->tab_plan->refresh_plan();
    QCOMPARE(sync_of(*w, "erp-db-01"), QStringLiteral("3d 21h"));  // MGN at the throttle
    QCOMPARE(sync_of(*w, "win-sql-01"), QStringLiteral("4h 53m"));  // an image upload at the uplink
    QVERIFY(w->tab_plan->plan_waves->text().contains("(MGN at the target's 100 Mbit/s throttle)"));
  }

  void save_report_writes_the_monitors_run_with_the_logs_errors() {
    Window w;
    QVERIFY(ready_for_run(*w));
    std::string uid;
    for (const SourceServer& server : w->servers) {
      if (server.hostname == "legacy-aix-01") uid = server.uid();
    }
    // Selecting one server limits the run, so the report must hold server-0 and no server-1.
    w->tab_inv->inv_tree->select_uids({qs(uid)});
    w->tab_plan->cmb_speed->setCurrentText("60x");
    w->tab_mon->on_start();
    QVERIFY(wait_for([&w] { return w->tab_plan->btn_start->isEnabled(); }, 30000));
    // The angle brackets must come out escaped in the HTML. The line is logged before saving,
    // since the report takes in the log's errors.
    w->log(QStringLiteral("Something <broke>"), LogLevel::ERROR);

    QTemporaryDir folder;
    const QString path = folder.filePath("report.html");
    w.prompts->files.push_back(path);
    w->tab_mon->btn_save_report->click();
    QVERIFY(w.prompts->suggested_names.last().endsWith("-run-report.html"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    QVERIFY(html.contains("<tr id=\"server-0\" class=\"server-row\"><td>legacy-aix-01</td><td>EC2</td>"));
    QVERIFY(html.contains("<tr id=\"timeline-0\" class=\"server-timeline\">"));
    QVERIFY2(!html.contains("id=\"server-1\""), "only the run's server");
    QVERIFY(html.contains("ERROR   Something &lt;broke&gt;"));
    QVERIFY(log_text(*w).contains("SUCCESS Run report saved to " + path + " (1 servers)"));

    // The folder "missing" does not exist, so the file cannot be created. The failure has to show
    // both as an error message and in the log.
    w.prompts->files.push_back(folder.filePath("missing/report.html"));
    w->tab_mon->on_save_report();
    QVERIFY(w.prompts->texts(MessageKind::Error).last().startsWith("Could not save the report:\n"));
    QVERIFY(log_text(*w).contains("ERROR   Could not save the report: "));

    // Cancelling must stay silent, so the number of messages is taken first and compared
    // afterwards.
    const int shown = static_cast<int>(w.prompts->messages.size());
    w.prompts->files.push_back(QString());  // cancelled
    w->tab_mon->on_save_report();
    QCOMPARE(static_cast<int>(w.prompts->messages.size()), shown);
  }
};

}  // namespace varnmoor::gui::testing

VARNMOOR_GUI_TEST_MAIN(varnmoor::gui::testing::WaveReportTest)
#include "wave_report_test.moc"
