// The "Live discovery scan" dialog and the inventory tab's live scan, driven on
// the real widgets offscreen with scripted answers; found servers come from the
// loopback WinRM endpoint of tests/fixtures/winrm.
#include <QCursor>
#include <QLineEdit>

#include "dialogs/scan_dialog.h"
#include "gui_test_support.h"
#include "tabs/inventory_tab.h"
#include "winrm_server.h"

using namespace varnmoor;
using namespace varnmoor::gui;
using namespace varnmoor::gui::testing;

namespace {

// The bad-input table compares these two texts in full, so a changed wording in the dialog has to
// be changed here too.
const QString NUMBERS_WARNING = QStringLiteral("Concurrency, timeout and wave must be numbers.");
const QString NO_HOSTS_WARNING = QStringLiteral("Enter at least one host.");

// A dialog script for the scan form: hosts, login and OS hint, then "Start scan".
std::function<void(QDialog&)> scan_form(QString hosts, QString os_hint, QString wave = "1") {
  // The script runs later, when the dialog opens, so it captures its texts by value; references
  // would point at parameters that no longer exist. The cast is unchecked, so the script must only
  // be queued for a ScanDialog. Concurrency is not set and keeps the dialog's 8.
  return [=](QDialog& dialog) {
    auto& form = static_cast<ScanDialog&>(dialog);
    form.txt_hosts->setPlainText(hosts);
    form.f_user->set("svc-scan");
    form.f_pass->set(qs(varnmoor::testing::WinrmServer::password()));
    form.f_os->set(os_hint);
    form.f_timeout->set("5");
    form.f_wave->set(wave);
    form.btn_start->click();
  };
}

// The endpoint's port is only known at run time, so it has to be written into the host line;
// without it the scan would use port 22.
QString endpoint_line(const varnmoor::testing::WinrmServer& endpoint) {
  return QStringLiteral("127.0.0.1:%1").arg(endpoint.port());
}

}  // namespace

// The first slots test the dialog alone, by clicking its buttons and reading targets, concurrency
// and timeout. The later ones queue a script on a Window's prompter and follow the whole scan
// through the log, the inventory and the busy state.
class ScanDialogTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls init() before each test slot, so one slot does not start with files that another
  // left in the home folder.
  void init() { reset_home(); }

  void opens_with_its_defaults_and_scans_them_as_typed() {
    ScriptedPrompter prompts;
    ScanDialog dialog(nullptr, prompts);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Live discovery scan"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.size(), QSize(620, 560));
    QCOMPARE(dialog.txt_hosts->toPlainText(), QStringLiteral("10.20.1.11\n10.20.1.21\n10.20.1.31:5985"));
    QCOMPARE(dialog.f_user->get(), QStringLiteral("migration"));
    QCOMPARE(dialog.f_pass->entry->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.f_conc->get(), QStringLiteral("8"));
    QCOMPARE(dialog.f_timeout->get(), QStringLiteral("12"));
    QCOMPARE(dialog.f_wave->get(), QStringLiteral("1"));
    QVERIFY(dialog.lbl_ssh_missing == nullptr);  // both clients are built in
    QVERIFY(dialog.lbl_winrm_missing == nullptr);

    // The password comes back without its outer spaces and the OS hint in lower case, "Windows" as
    // "windows".
    dialog.f_pass->set("  s3cret  ");
    dialog.f_os->set("Windows");
    dialog.btn_start->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(prompts.messages.empty());
    QCOMPARE(dialog.targets.size(), std::size_t(3));
    const std::vector<std::pair<std::string, int>> expected = {
        {"10.20.1.11", 22}, {"10.20.1.21", 22}, {"10.20.1.31", 5985}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
      QCOMPARE(dialog.targets[i].host, expected[i].first);
      QCOMPARE(dialog.targets[i].port, expected[i].second);
      QCOMPARE(dialog.targets[i].username, std::string("migration"));
      QCOMPARE(dialog.targets[i].password, std::string("s3cret"));  // trimmed like every field
      QCOMPARE(dialog.targets[i].os_hint, std::string("windows"));
      QCOMPARE(dialog.targets[i].wave, 1);
    }
    QCOMPARE(dialog.concurrency, 8);
    QCOMPARE(dialog.timeout, 12.0);
  }

  void host_lines_become_targets_in_line_order() {
    struct Case {
      const char* line;
      std::string host;
      int port;
    };
    // The text before the colon is the host and the text after it the port, both trimmed. A port
    // that is missing, empty or not a number becomes 22 and the host is kept: "db01:abc" gives
    // db01 on 22. Port 5986 is taken as typed.
    const std::vector<Case> cases = {
        {"10.20.1.31:5985", "10.20.1.31", 5985}, {"db01:abc", "db01", 22},     {"web01", "web01", 22},
        {"  app02 : 2222  ", "app02", 2222},    {"fe80::1", "fe80", 22},      {"winhost:5986", "winhost", 5986},
        {"db02:", "db02", 22},
    };
    // Comments, empty lines and lines of spaces surround the real hosts. They must add no target,
    // which the size check below proves, and the indented "# commented:22" shows that leading
    // spaces do not turn a comment into a host.
    QString text = QStringLiteral("# datacentre A\n\n   \n");
    for (const auto& c : cases) text += QString::fromUtf8(c.line) + QStringLiteral("\n");
    text += QStringLiteral("   # commented:22\n");

    ScriptedPrompter prompts;
    ScanDialog dialog(nullptr, prompts);
    dialog.txt_hosts->setPlainText(text);
    dialog.btn_start->click();
    QCOMPARE(dialog.targets.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      QVERIFY2(dialog.targets[i].host == cases[i].host, cases[i].line);
      QVERIFY2(dialog.targets[i].port == cases[i].port, cases[i].line);
    }
  }

  void empty_fields_take_their_defaults_and_numbers_are_bounded() {
    ScriptedPrompter prompts;
    ScanDialog dialog(nullptr, prompts);
    dialog.txt_hosts->setPlainText("h1");
    // Fields holding only spaces count as empty. The user then becomes "root", not the "migration"
    // the dialog opens with, while the numbers return to the 8, 12 and 1 it started with.
    for (LabeledEntry* field : {dialog.f_user, dialog.f_conc, dialog.f_timeout, dialog.f_wave}) field->set("  ");
    dialog.btn_start->click();
    QCOMPARE(dialog.targets.size(), std::size_t(1));
    QCOMPARE(dialog.targets[0].username, std::string("root"));
    QCOMPARE(dialog.targets[0].wave, 1);
    QCOMPARE(dialog.concurrency, 8);
    QCOMPARE(dialog.timeout, 12.0);

    struct Numbers {
      const char* concurrency;
      const char* timeout;
      const char* wave;
      int want_concurrency;
      double want_timeout;
      int want_wave;
    };
    // Concurrency is raised to at least 1, so "0" and "-4" both give 1. The wave has no such lower
    // bound, as "0" stays 0, and the timeout may have decimals and be below one second.
    for (const auto& n : std::vector<Numbers>{{"0", "2.5", "3", 1, 2.5, 3}, {"-4", "30", "0", 1, 30.0, 0},
                                              {" 16 ", "0.5", "12", 16, 0.5, 12}}) {
      ScanDialog numbers(nullptr, prompts);
      numbers.txt_hosts->setPlainText("h1");
      numbers.f_conc->set(n.concurrency);
      numbers.f_timeout->set(n.timeout);
      numbers.f_wave->set(n.wave);
      numbers.btn_start->click();
      QVERIFY2(numbers.targets.size() == 1, n.concurrency);
      QCOMPARE(numbers.concurrency, n.want_concurrency);
      QCOMPARE(numbers.timeout, n.want_timeout);
      QCOMPARE(numbers.targets[0].wave, n.want_wave);
    }
    QVERIFY(prompts.messages.empty());
  }

  void bad_input_warns_and_keeps_the_dialog_open() {
    struct Case {
      const char* name;
      QString hosts;
      const char* concurrency;
      const char* timeout;
      const char* wave;
      QString warning;
    };
    // Concurrency and wave must be whole numbers, so "2.5" and "1.5" are refused where the timeout
    // would take them. "inf" is refused too, although it can be read as a floating-point number. A
    // host list of nothing but comments and blanks counts as empty.
    const std::vector<Case> cases = {
        {"word for concurrency", "h1", "eight", "12", "1", NUMBERS_WARNING},
        {"decimal concurrency", "h1", "2.5", "12", "1", NUMBERS_WARNING},
        {"word for timeout", "h1", "8", "soon", "1", NUMBERS_WARNING},
        {"infinite timeout", "h1", "8", "inf", "1", NUMBERS_WARNING},
        {"decimal wave", "h1", "8", "12", "1.5", NUMBERS_WARNING},
        {"only comments and blanks", "# none\n\n  # still none", "8", "12", "1", NO_HOSTS_WARNING},
        {"empty host list", "", "8", "12", "1", NO_HOSTS_WARNING},
    };
    for (const auto& c : cases) {
      // A new prompter for each case lets the test demand exactly one message. Sharing one would
      // mix in the warnings of earlier cases.
      ScriptedPrompter prompts;
      ScanDialog dialog(nullptr, prompts);
      dialog.txt_hosts->setPlainText(c.hosts);
      dialog.f_conc->set(c.concurrency);
      dialog.f_timeout->set(c.timeout);
      dialog.f_wave->set(c.wave);
      dialog.btn_start->click();
      QVERIFY2(prompts.texts(MessageKind::Warning) == QStringList{c.warning}, c.name);
      QVERIFY2(prompts.messages.size() == 1, c.name);
      // Targets must stay empty after a refused input, since a caller could otherwise start a scan
      // from a half-read form.
      QVERIFY2(dialog.targets.empty(), c.name);
      QVERIFY2(dialog.result() != QDialog::Accepted, c.name);
      QVERIFY2(dialog.txt_hosts->toPlainText() == c.hosts, c.name);  // input kept
    }
  }

  void browse_fills_the_key_field_and_cancel_gives_no_targets() {
    ScriptedPrompter prompts;
    ScanDialog dialog(nullptr, prompts);
    // The answers are used in order, one for each click on the browse button: first a path, then
    // an empty string that stands for a cancelled file dialog.
    prompts.files = {QStringLiteral("/home/ops/.ssh/id_ed25519"), QString()};
    dialog.btn_browse->click();
    QCOMPARE(dialog.f_key->get(), QStringLiteral("/home/ops/.ssh/id_ed25519"));
    dialog.btn_browse->click();  // cancelled: the field keeps its text
    QCOMPARE(dialog.f_key->get(), QStringLiteral("/home/ops/.ssh/id_ed25519"));

    dialog.btn_cancel->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.targets.empty());
  }

  // ---- the whole action on the real window ----

  void found_servers_join_the_inventory_right_sized_and_failures_are_logged() {
    varnmoor::testing::WinrmServer endpoint;
    // Both hosts have the same address and differ only in their port. Nothing listens on this one,
    // so the scan has one success and one failure to report.
    const int closed = varnmoor::testing::free_port();
    Window w;
    // The script has to be queued before the click, because the click opens the dialog and the
    // prompter answers it at once.
    w.prompts->dialogs.push_back(
        scan_form(endpoint_line(endpoint) + QStringLiteral("\n127.0.0.1:%1").arg(closed), "windows", "3"));
    w->tab_inv->btn_scan->click();
    // Busy while the scan runs: its button is off and the pointer says so.
    QVERIFY(!w->tab_inv->btn_scan->isEnabled());
    QVERIFY(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor);

    // The 8 is the dialog's default, since the form script does not set the concurrency.
    QVERIFY(log_text(*w).contains("INFO    Scanning 2 host(s) with concurrency=8..."));
    QCOMPARE(w->conn_label->text(), QStringLiteral("Scanning sources..."));
    // The form's timeout of 5 seconds per host leaves ample room within these 30. If the line
    // never appears, the whole log is printed to show how far the scan got.
    QVERIFY2(wait_for([&] { return log_text(*w).contains("Discovery finished: 1 of 2 hosts reachable"); }, 30000),
             qPrintable(log_text(*w)));

    const QString log = log_text(*w);
    QVERIFY(log.contains("DEBUG   scan 127.0.0.1: connecting"));
    // The message names the port, which is the one thing that tells the failed host from the
    // reachable one at the same address.
    QVERIFY2(log.contains("ERROR   scan 127.0.0.1 failed: WinRMError: cannot reach http://127.0.0.1:" +
                          QString::number(closed)),
             qPrintable(log));
    QVERIFY2(log.contains("SUCCESS discovered WIN-APP-07 - Microsoft Windows Server 2019 Datacenter 10.0.17763, "
                          "4 vCPU / 16 GiB / 639 GB, Virtual (Microsoft Hyper-V)"),
             qPrintable(log));
    QCOMPARE(w->servers.size(), std::size_t(1));
    // The uid joins the hostname the machine reported with the address that was typed. It is
    // looked up here and checked for null before its fields are read.
    const SourceServer* found = w->servers.find("WIN-APP-07|127.0.0.1");
    QVERIFY(found != nullptr);
    // The wave comes from the form's "3", not from the discovered machine.
    QCOMPARE(found->wave, 3);
    QCOMPARE(found->target_instance_type, std::string("m6i.xlarge"));  // right-sized: 4 vCPU, 16 GiB
    QCOMPARE(w->tab_inv->count_label->text(), QStringLiteral("1 servers"));
    QCOMPARE(w->conn_label->text(), QStringLiteral("Scanning sources..."));  // kept after the scan
    QVERIFY(w->tab_inv->btn_scan->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void rescan_keeps_the_plan_of_a_known_server() {
    varnmoor::testing::WinrmServer endpoint;
    Window w;
    SourceServer planned;
    // This hostname and address give the uid of the machine the endpoint will report, so the scan
    // meets a known server. The other values differ from what a scan would give: 1 CPU instead of
    // 4, wave 7 instead of the form's 1, and r5.large instead of the right-sized m6i.xlarge.
    planned.hostname = "WIN-APP-07";
    planned.ip_address = "127.0.0.1";
    planned.cpus = 1;
    planned.method = MigrationMethod::EC2;
    planned.wave = 7;
    planned.target_instance_type = "r5.large";
    w->add_server(planned);

    w.prompts->dialogs.push_back(scan_form(endpoint_line(endpoint), "Windows"));
    w->tab_inv->on_scan();
    QVERIFY2(wait_for([&] { return log_text(*w).contains("Discovery finished: 1 of 1 hosts reachable"); }, 30000),
             qPrintable(log_text(*w)));
    // Still one server: the discovered record was merged into the planned one, not added next to
    // it.
    QCOMPARE(w->servers.size(), std::size_t(1));
    const SourceServer* merged = w->servers.find("WIN-APP-07|127.0.0.1");
    QVERIFY(merged != nullptr);
    QCOMPARE(merged->method, MigrationMethod::EC2);
    QCOMPARE(merged->wave, 7);
    QCOMPARE(merged->target_instance_type, std::string("r5.large"));
    QCOMPARE(merged->cpus, 4);  // everything else is the discovered record
    QVERIFY(merged->discovered);
  }

  void cancelled_dialog_starts_no_scan() {
    Window w;
    w.prompts->dialogs.push_back([](QDialog& dialog) { static_cast<ScanDialog&>(dialog).btn_cancel->click(); });
    // The log is compared with its state just before the scan, so lines written while the window
    // was opening do not matter.
    const QString before = log_text(*w);
    w->tab_inv->on_scan();
    QCOMPARE(log_text(*w), before);
    QVERIFY(w->conn_label->text() != QStringLiteral("Scanning sources..."));
    QCOMPARE(w.prompts->unscripted, 0);
  }
};

VARNMOOR_GUI_TEST_MAIN(ScanDialogTest)
#include "scan_dialog_test.moc"
