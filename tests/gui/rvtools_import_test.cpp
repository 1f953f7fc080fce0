// "Import CSV" on the Inventory tab reads an RVTools export too: its .xlsx
// workbook or several of its CSV sheets, chosen by content.
#include <cstdlib>

#include "gui_test_support.h"
#include "tabs/inventory_tab.h"

using namespace varnmoor;
using namespace varnmoor::gui;
using namespace varnmoor::gui::testing;

namespace {

const QString EXPORT = QStringLiteral(VARNMOOR_SOURCE_DIR "/tests/fixtures/rvtools/");

QString sheet(const char* name) { return EXPORT + "RVTools_tab" + name + ".csv"; }

// The fixture export as the workbook the export tool writes (by openpyxl).
QString write_workbook(const QTemporaryDir& dir) {
  const QString workbook = dir.filePath("export.xlsx");
  std::string command = std::string(VARNMOOR_PYTHON3) + " " VARNMOOR_SOURCE_DIR
                        "/tests/fixtures/xlsx/sheets_to_workbook.py " + ss(workbook);
  for (const char* name : {"vInfo", "vDisk", "vPartition", "vNetwork", "vHost"}) command += " " + ss(sheet(name));
  return std::system(command.c_str()) == 0 ? workbook : QString();
}

QStringList hostnames(MigrationApp& app) {
  QStringList names;
  for (const SourceServer& server : app.servers) names << qs(server.hostname);
  return names;
}

}  // namespace

class RvtoolsImportTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { reset_home(); }

  // Servers by their host names, right-sized from memory in MiB, warnings
  // logged as RVTools ones; a second import replaces the servers in place and
  // a server with a run keeps it.
  void a_workbook_imports_merges_and_logs_its_warnings() {
    QTemporaryDir dir;
    const QString workbook = write_workbook(dir);
    QVERIFY(!workbook.isEmpty());
    Window w;
    w.prompts->files = {workbook};
    w->tab_inv->on_import_csv();
    QVERIFY(!w.prompts->file_filters.isEmpty() && w.prompts->file_filters.last().contains("*.xlsx"));
    QCOMPARE(hostnames(*w), QStringList({"web01", "db01", "db01", "old-app"}));
    QCOMPARE(w->servers.values()[1].target_instance_type, std::string("m6i.2xlarge"));
    QCOMPARE(w->servers.values()[1].total_disk_gb(), 200.0);
    const QString log = log_text(*w);
    QVERIFY2(log.contains("WARNING RVTools: vInfo row 8: no VM name; row skipped"), qPrintable(log));
    QVERIFY2(log.contains("WARNING RVTools: vInfo: 1 template(s) skipped"), qPrintable(log));
    QVERIFY2(log.contains("SUCCESS Imported 4 server(s) from export.xlsx\n"), qPrintable(log));
    QVERIFY(w.prompts->messages.empty());

    (w->servers.begin() + 2)->run.edit().mgn_source_server_id = "s-db01";
    w.prompts->files = {workbook};
    w->tab_inv->on_import_csv();
    QCOMPARE(w->servers.size(), std::size_t{4});
    QCOMPARE((w->servers.begin() + 2)->run->mgn_source_server_id, std::string("s-db01"));
    QVERIFY(log_text(*w).contains("SUCCESS Imported 4 server(s) from export.xlsx; 1 of them were already in the "
                                  "inventory with run records"));
  }

  // Several files chosen together are the CSV sheets of one export.
  void chosen_csv_sheets_are_read_as_one_export() {
    Window w;
    w.prompts->file_lists = {{sheet("vInfo"), sheet("vDisk")}};
    w->tab_inv->on_import_csv();
    QCOMPARE(hostnames(*w), QStringList({"web01", "db01", "db01", "old-app"}));
    QCOMPARE(w->servers.values()[1].total_disk_gb(), 200.0);
    QVERIFY(log_text(*w).contains("SUCCESS Imported 4 server(s) from RVTools_tabvInfo.csv, RVTools_tabvDisk.csv"));
  }

  // What cannot be imported is said in a box, and the inventory is untouched.
  void unreadable_choices_are_refused() {
    QTemporaryDir dir;
    const QString damaged = dir.filePath("damaged.xlsx");
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("PK\x03\x04", 4) + QByteArray(64, 'x'));
    file.close();
    const struct {
      const char* name;
      QStringList paths;
      QString box;
    } cases[] = {
        {"a damaged workbook", {damaged}, "Could not read the RVTools export:\n"},
        {"two sheets without vInfo", {sheet("vDisk"), sheet("vNetwork")}, "Could not import these files:\n"},
        {"a missing CSV", {dir.filePath("missing.csv")}, "Could not read the CSV:\n"},
    };
    for (const auto& c : cases) {
      Window w;
      w.prompts->file_lists = {c.paths};
      w->tab_inv->on_import_csv();
      QVERIFY2(!w.prompts->texts(MessageKind::Error).isEmpty(), c.name);
      QVERIFY2(w.prompts->texts(MessageKind::Error).last().startsWith(c.box), c.name);
      QVERIFY2(w->servers.empty(), c.name);
    }
  }
};

VARNMOOR_GUI_TEST_MAIN(RvtoolsImportTest)
#include "rvtools_import_test.moc"
