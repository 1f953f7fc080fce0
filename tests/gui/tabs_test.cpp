// The inventory and plan tabs, run control, the monitor, project files and the
// self-check, driven through the real window with scripted answers.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <sstream>

#include "credentials_store/credentials_store.h"
#include "dialogs/combo_dialog.h"
#include "dialogs/scan_dialog.h"
#include "dialogs/server_dialog.h"
#include "dialogs/simple_input_dialog.h"
#include "gui_test_support.h"
#include "models/project.h"
#include "models/project_journal.h"
#include "selftest.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"
#include "util/file_io.h"

using namespace varnmoor;
using namespace varnmoor::gui;
using namespace varnmoor::gui::testing;

namespace {

// A dialog script that fills the server form and presses Save.
std::function<void(QDialog&)> server_form(QString host, QString ip, QString type = "Virtual", QString method = "MGN") {
  // The lambda captures by value because it runs later, when the dialog opens, after server_form()
  // and its arguments are gone. The cast is unchecked, so this script must be queued for an action
  // that opens a ServerDialog.
  return [=](QDialog& dialog) {
    auto& form = static_cast<ServerDialog&>(dialog);
    form.f_host->set(host);
    form.f_ip->set(ip);
    form.cmb_type->setCurrentText(type);
    // The type's effects are applied before the method is chosen. With type Physical, this call
    // turns VMIE back into MGN, so running it after the method was set could undo the caller's
    // choice.
    form.on_type_change();
    form.cmb_method->setCurrentText(method);
    form.btn_save->click();
  };
}

// Names come out in the order the inventory holds them, so comparing against a list checks
// position as well as membership.
QStringList hostnames(MigrationApp& app) {
  QStringList names;
  for (const SourceServer& server : app.servers) names << qs(server.hostname);
  return names;
}

// The uids are read from the table's model row by row, which lets a test check what is displayed
// separately from what the inventory holds.
QStringList table_uids(const ScrolledTree* table) {
  QStringList uids;
  for (int r = 0; r < table->model->rowCount(); ++r) uids << table->model->row(r).uid;
  return uids;
}

}  // namespace

// Tests work by queueing what the user would do in w.prompts (dialog scripts, yes/no answers, file
// choices) and then calling the tab's handler. The queue must be filled before the call, since the
// handler asks while it runs. Results are then read from the inventory, the tables, the log text
// and the recorded prompts.
class TabsTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls init() before every test function, so what one test leaves behind, such as the
  // credentials saved by the self-check test, is dealt with before the next begins.
  void init() { reset_home(); }

  // ---- inventory ----

  void add_replace_edit_remove_clear() {
    Window w;
    // Both scripts are queued first and used in order: the first add gets web-01, the second
    // db-01.
    w.prompts->dialogs.push_back(server_form("web-01", "10.0.0.1"));
    w.prompts->dialogs.push_back(server_form("db-01", "10.0.0.2"));
    w->tab_inv->on_add_server();
    w->tab_inv->on_add_server();
    QCOMPARE(hostnames(*w), QStringList({"web-01", "db-01"}));
    QCOMPARE(w->tab_inv->count_label->text(), QStringLiteral("2 servers"));
    QVERIFY(log_text(*w).contains("SUCCESS Added web-01 (Virtual (VMware vSphere/ESXi), 4 vCPU / 16 GiB / 200 GB)"));
    // A server's uid is its hostname and address joined by a bar. The script never sets an
    // instance type, so m6i.xlarge was chosen while adding, for the 4 vCPU / 16 GiB shown in the
    // log line above.
    QCOMPARE(w->servers.find("web-01|10.0.0.1")->target_instance_type, std::string("m6i.xlarge"));

    // Same uid: asked; "no" keeps, "yes" replaces in place.
    w.prompts->dialogs.push_back(server_form("web-01", "10.0.0.1", "Physical"));
    // Assigning the list, rather than appending to it, also discards any answer left over from an
    // earlier step.
    w.prompts->answers = {false};
    w->tab_inv->on_add_server();
    QCOMPARE(w.prompts->questions.last(), QStringLiteral("'web-01' already exists. Replace it?"));
    // The form said Physical, so a type that is still VIRTUAL shows that "no" discarded the new
    // entry.
    QCOMPARE(w->servers.find("web-01|10.0.0.1")->server_type, ServerType::VIRTUAL);
    w.prompts->dialogs.push_back(server_form("web-01", "10.0.0.1", "Physical"));
    w.prompts->answers = {true};
    w->tab_inv->on_add_server();
    // The order is unchanged: a replaced server keeps its place, unlike an edited one, which moves
    // to the end further down.
    QCOMPARE(hostnames(*w), QStringList({"web-01", "db-01"}));
    QCOMPARE(w->servers.find("web-01|10.0.0.1")->server_type, ServerType::PHYSICAL);

    // Editing moves the server to the end and resets its run state, but keeps
    // what a newer version wrote that this one cannot show.
    w->servers.find("web-01|10.0.0.1")->state = ServerState::COMPLETED;
    w->servers.find("web-01|10.0.0.1")->unknown_keys = Json{{"rack", "B7"}, {"owner", {{"team", "ops"}}}};
    // The state was changed directly in the inventory, so the tables are redrawn to match. This
    // has to come before the selection, because a full redraw drops it.
    w->refresh_tables();
    w->tab_inv->inv_tree->select_uids({"web-01|10.0.0.1"});
    // This script presses Save without touching a field, so the differences checked below come
    // from the edit itself and not from new input.
    w.prompts->dialogs.push_back([](QDialog& dialog) { static_cast<ServerDialog&>(dialog).btn_save->click(); });
    w->tab_inv->on_edit_server();
    QCOMPARE(hostnames(*w), QStringList({"db-01", "web-01"}));
    QCOMPARE(w->servers.find("web-01|10.0.0.1")->state, ServerState::DISCOVERED);
    const Json edited = w->servers.find("web-01|10.0.0.1")->to_dict();
    // dump() gives JSON text, which is why the expected string value carries its own quotation
    // marks. The nested object under "owner" is compared in the same way, to show that it survives
    // whole.
    QCOMPARE(QString::fromStdString(edited["rack"].dump()), QStringLiteral("\"B7\""));
    QCOMPARE(QString::fromStdString(edited["owner"].dump()), QStringLiteral("{\"team\":\"ops\"}"));
    QCOMPARE(table_uids(w->tab_inv->inv_tree), QStringList({"db-01|10.0.0.2", "web-01|10.0.0.1"}));

    w->tab_inv->inv_tree->select_uids({"db-01|10.0.0.2"});
    w.prompts->answers = {true};
    w->tab_inv->on_remove_server();
    QCOMPARE(w.prompts->questions.last(), QStringLiteral("Remove 1 server(s) from the inventory?"));
    QCOMPARE(hostnames(*w), QStringList({"web-01"}));
    QCOMPARE(w->tab_inv->count_label->text(), QStringLiteral("1 servers"));

    w.prompts->answers = {true};
    w->tab_inv->on_clear_servers();
    QVERIFY(w->servers.empty());
    // The count is noted first, so that the second clear can be shown to ask nothing at all,
    // whatever was asked before.
    const int asked = w.prompts->questions.size();
    w->tab_inv->on_clear_servers();  // empty: no question
    QCOMPARE(w.prompts->questions.size(), asked);
    QCOMPARE(w.prompts->unscripted, 0);
  }

  void actions_without_selection_inform() {
    Window w;
    w->tab_inv->on_edit_server();
    w->tab_inv->on_remove_server();
    w->tab_plan->on_set_instance_type();
    w->tab_plan->on_set_method();
    w->tab_plan->on_set_wave();
    w->tab_plan->on_show_agent_cmd();
    w->tab_inv->on_export_csv();
    // The messages are compared in call order, one for each of the seven calls. The last two
    // differ because the agent command and the export do not need a selection; they stop only
    // because the inventory is empty.
    QCOMPARE(w.prompts->texts(MessageKind::Info),
             QStringList({"Select a server first.", "Select one or more servers first.",
                          "Select one or more servers on the plan or inventory tab.", "Select one or more servers first.",
                          "Select one or more servers first.", "No servers in the inventory.", "The inventory is empty."}));
  }

  void server_dialog_rules() {
    ScriptedPrompter answers;
    // The dialog is built without a window and never shown modally. Its handlers are called
    // directly, and form.result tells whether a save was accepted.
    ServerDialog form(nullptr, answers, "Add source server");
    QCOMPARE(form.f_os->get(), QStringLiteral("Ubuntu Server"));
    QCOMPARE(form.cmb_type->currentText(), QStringLiteral("Virtual"));
    form.f_host->set("");
    form.save();
    QCOMPARE(answers.texts(MessageKind::Warning).last(), QStringLiteral("A hostname is required."));
    // Each step repairs the previous mistake before making the next, so the latest warning belongs
    // to the rule under test.
    form.f_host->set("h");
    form.f_cpu->set("four");
    form.save();
    QCOMPARE(answers.texts(MessageKind::Warning).last(), QStringLiteral("vCPUs and RAM must be numbers."));
    form.f_cpu->set("2");
    // Physical switches VMIE back to MGN; choosing VMIE again is refused at Save.
    form.cmb_method->setCurrentText("VMIE");
    form.cmb_type->setCurrentText("Physical");
    form.on_type_change();
    QCOMPARE(form.cmb_method->currentText(), QStringLiteral("MGN"));
    // A physical server has no hypervisor to choose, so the box is set to the neutral entry and
    // disabled until the type is Virtual again.
    QCOMPARE(form.cmb_hyp->currentText(), QStringLiteral("Other / Unknown"));
    QVERIFY(!form.cmb_hyp->isEnabled());
    form.cmb_method->setCurrentText("VMIE");
    form.save();
    QCOMPARE(answers.texts(MessageKind::Warning).last(),
             QStringLiteral("Physical servers cannot be exported as a disk image.\nUse MGN or rebuild-as-new."));
    // After three refused saves there is still no result, so a caller cannot pick up a half-valid
    // server.
    QVERIFY(!form.result);
    form.cmb_type->setCurrentText("Virtual");
    form.on_type_change();
    QVERIFY(form.cmb_hyp->isEnabled());
    // The blanks around the path are deliberate: the stored path below has none.
    form.f_image->setText(" /exports/h.vmdk ");
    // Semicolons separate the disks, so this text yields two. The first has a part after a comma
    // and the second does not, and disks_text() must write both back exactly as typed.
    form.f_disks->setText("boot=100,/;data=50");
    form.save();
    QVERIFY(form.result);
    QCOMPARE(form.result->image_format, std::string("VMDK"));
    QCOMPARE(form.result->image_path, std::string("/exports/h.vmdk"));
    QCOMPARE(form.result->disks.size(), std::size_t{2});
    QCOMPARE(disks_text(*form.result), QStringLiteral("boot=100,/;data=50"));
  }

  void import_export_and_sample() {
    Window w;
    load_sample(*w);
    // The second load meets the same uids and replaces the servers, so the count stays at 10 and
    // does not become 20.
    load_sample(*w);
    QCOMPARE(w->servers.size(), std::size_t{10});
    QVERIFY(log_text(*w).contains("SUCCESS Loaded 10 sample servers (2 physical, 8 virtual)"));

    QTemporaryDir dir;
    const QString csv = dir.filePath("inv.csv");
    w.prompts->files = {csv};
    w->tab_inv->on_export_csv();
    QCOMPARE(w.prompts->suggested_names.last(), QStringLiteral("inventory.csv"));
    QVERIFY(log_text(*w).contains("SUCCESS Exported 10 server(s) to " + csv));

    // Importing servers already present replaces them in place, without asking.
    w.prompts->files = {csv};
    w->tab_inv->on_import_csv();
    QCOMPARE(w->servers.size(), std::size_t{10});
    QVERIFY(log_text(*w).contains("SUCCESS Imported 10 server(s) from inv.csv"));
    QCOMPARE(w.prompts->questions.size(), 0);

    // The path lies inside the temporary directory but was never written, so reading it must fail.
    // Only the start of the message is compared, because the reason after it comes from the failed
    // read.
    w.prompts->files = {dir.filePath("missing.csv")};
    w->tab_inv->on_import_csv();
    QVERIFY(w.prompts->texts(MessageKind::Error).last().startsWith("Could not read the CSV:\n"));
  }

  // Every full redraw drops the selection, so a row selected before an edit,
  // an import or the sample load cannot narrow a later start: with nothing
  // visibly selected, "Start migration" asks about all servers.
  void full_redraws_leave_no_hidden_selection() {
    Window w;
    QVERIFY(ready_for_run(*w));
    QTemporaryDir dir;
    const QString csv = dir.filePath("fleet.csv");
    w.prompts->files = {csv};
    // The inventory is exported first so that the import case below brings back the same servers
    // and the selected uid still exists.
    w->tab_inv->on_export_csv();
    // The uid is kept rather than the row number, because the edit case moves this server to the
    // end of the list while the later cases still need to select it.
    const std::string uid = w->servers.values()[2].uid();
    // The cases run in this order on one window. The name in each entry is printed by QVERIFY2, so
    // a failure tells which redraw kept the selection.
    const struct {
      const char* redraw;
      std::function<void()> act;
    } redraws[] = {
        {"edit and save",
         [&w] {
           w.prompts->dialogs.push_back([](QDialog& dialog) { static_cast<ServerDialog&>(dialog).btn_save->click(); });
           w->tab_inv->on_edit_server();
         }},
        {"import",
         [&w, &csv] {
           w.prompts->files = {csv};
           w->tab_inv->on_import_csv();
         }},
        {"sample", [&w] { w->tab_inv->on_load_sample(); }},
    };
    for (const auto& c : redraws) {
      w->tab_inv->inv_tree->select_uids({qs(uid)});
      // The selection is confirmed before the action; without this, the empty results afterwards
      // would prove nothing.
      QCOMPARE(w->selected_servers(), std::vector<std::string>{uid});
      c.act();
      QVERIFY2(w->tab_inv->inv_tree->selected_uids().isEmpty(), c.redraw);
      // selected_servers() also falls back to the plan table, so this catches a selection that
      // survived there even if the inventory table is clear.
      QVERIFY2(w->selected_servers().empty(), c.redraw);
    }
    w->nb->setCurrentWidget(w->tab_plan);
    // Answering no ends the start before an orchestrator is created, so the test checks the
    // question without launching a run.
    w.prompts->answers = {false};
    w->tab_mon->on_start();
    QCOMPARE(w.prompts->questions.last(), QStringLiteral("No servers are selected. Migrate ALL 10 servers in wave order?"));
    QVERIFY(!w->orchestrator);
    QCOMPARE(w.prompts->unscripted, 0);
  }

  // Questions whose "yes" removes data default to No; the harmless start
  // question keeps Yes. Enter on the real boxes presses exactly that default.
  void destructive_questions_default_to_no() {
    Window w;
    load_sample(*w);
    // This is a copy because its hostname is still needed for the expected text after the
    // inventory has been cleared.
    const SourceServer first = w->servers.values().front();
    w.prompts->dialogs.push_back(server_form(qs(first.hostname), qs(first.ip_address)));
    w.prompts->answers = {true};
    w->tab_inv->on_add_server();  // same uid: the replace question
    w->tab_inv->inv_tree->select_uids({qs(first.uid())});
    w.prompts->answers = {true};
    w->tab_inv->on_remove_server();
    // No connection test yet: first the warning about the image and rebuild servers, then the start question.
    w.prompts->answers = {false, false};
    w->tab_mon->on_start();  // nothing selected: the start question
    w.prompts->answers = {true};
    w->tab_inv->on_clear_servers();
    QCOMPARE(w.prompts->default_no_questions,
             QStringList({"'" + qs(first.hostname) + "' already exists. Replace it?",
                          "Remove 1 server(s) from the inventory?", "Remove every server from the inventory?"}));
    // The five are: replace, remove, the warning about untested image and rebuild servers, the
    // start question and clear. Three of them default to No, as compared above.
    QCOMPARE(w.prompts->questions.size(), 5);
    QVERIFY(w->servers.empty());

    // A real Prompter opens actual message boxes, so the default button is tested by pressing it
    // and not by reading a recorded flag.
    Prompter real;
    // The ask call blocks in the box's own event loop until it is answered, so the key press must
    // be scheduled beforehand. The zero-delay timer fires once that loop is running, when the box
    // is the active modal widget.
    const auto press_enter_on_the_box = [] {
      QTimer::singleShot(0, [] {
        QWidget* box = QApplication::activeModalWidget();
        if (box) QTest::keyClick(box, Qt::Key_Return);
      });
    };
    press_enter_on_the_box();
    // Return gives false here and true for the ordinary question below, which shows that the two
    // boxes differ in their default button.
    QVERIFY(!real.ask_yes_no_default_no(nullptr, QStringLiteral("Remove every server from the inventory?")));
    press_enter_on_the_box();
    QVERIFY(real.ask_yes_no(nullptr, QStringLiteral("No servers are selected. Migrate ALL 1 servers in wave order?")));
  }

  // The concurrency box takes a typed value above the arrows' 20 as typed (and
  // the run uses it); its arrows stop at 20; a typed 0 becomes 1.
  void concurrency_above_twenty_is_used_as_typed() {
    Window w;
    QSpinBox* box = w->tab_plan->e_concurrency;
    // selectAll() makes the typed digits replace the old value instead of joining it, and Return
    // makes the spin box take the text as its value.
    const auto type = [box](const char* text) {
      box->selectAll();
      QTest::keyClicks(box, QString::fromLatin1(text));
      QTest::keyClick(box, Qt::Key_Return);
    };
    type("0");
    QCOMPARE(box->value(), 1);
    // Starting from 19, the first Up reaches 20 and the second has no effect.
    box->setValue(19);
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->value(), 20);
    type("25");
    QCOMPARE(box->value(), 25);
    QCOMPARE(box->text(), QStringLiteral("25"));
    // Above the limit, Up leaves 25 alone and does not pull it back to 20; Down still steps by
    // one, to 24.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->value(), 25);
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->value(), 24);
    // The value is typed again because the Down key left 24, and the run below must report 25.
    // Preparing the window for a run must not reset this box.
    type("25");

    QVERIFY(ready_for_run(*w));
    w->tab_plan->cmb_speed->setCurrentText("60x");
    w.prompts->answers = {true};
    w->tab_mon->on_start();
    // The pointer is tested before running() is called on it, and the log is printed on failure
    // because it holds the reason for a refused start.
    QVERIFY2(w->orchestrator && w->orchestrator->running(), qPrintable(log_text(*w)));
    // The engine's log line reaches the window after on_start() has returned, so the test waits
    // for it.
    QVERIFY(wait_for([&w] { return log_text(*w).contains("concurrency=25"); }));
    w.prompts->answers = {true};  // "Cancel N running migration(s)?"
    w->tab_mon->on_cancel_all();
    // The start button becoming enabled again marks the end of the run. Waiting for it keeps the
    // window from being torn down while migrations are still being cancelled.
    QVERIFY(wait_for([&w] { return w->tab_plan->btn_start->isEnabled(); }, 60000));
  }

  // Every file dialog says what it is for.
  void file_dialogs_are_titled_by_their_purpose() {
    Window w;
    load_sample(*w);
    // The two dialogs share the window's scripted prompter, so the titles of their file choosers
    // land in the same list as those of the tabs.
    ScanDialog scan(w.app.get(), *w.prompts);
    ServerDialog server(w.app.get(), *w.prompts, "Add source server");
    const struct {
      std::function<void()> open;
      const char* title;
    } cases[] = {
        {[&w] { w->tab_inv->on_import_csv(); }, "Import inventory CSV"},
        {[&w] { w->tab_inv->on_export_csv(); }, "Export inventory CSV"},
        {[&w] { w->on_save_log(); }, "Save log"},
        {[&w] { w->tab_mon->on_save_project(); }, "Save project"},
        {[&w] { w->tab_mon->on_load_project(); }, "Load project"},
        {[&server] { server.browse_image(); }, "Choose disk image"},
        {[&scan] { scan.browse(); }, "Choose private key file"},
    };
    for (const auto& c : cases) {
      // An empty choice stands for a cancelled dialog, so no case reads or writes a file or
      // disturbs the next one.
      w.prompts->files = {QString()};  // cancelled
      c.open();
      QCOMPARE(w.prompts->file_titles.last(), QString::fromLatin1(c.title));
    }
    // Seven cases and seven titles: each action opened one file dialog and no more, even after a
    // cancel.
    QCOMPARE(w.prompts->file_titles.size(), 7);
  }

  // ---- plan ----

  void inventory_selection_wins_over_plan_selection() {
    Window w;
    load_sample(*w);
    const auto& all = w->servers.values();
    // Both tables hold a selection at once, on different servers. The inventory's wins, and
    // clearing it brings the plan's back into effect, so selecting in one table does not clear the
    // other.
    w->tab_plan->plan_tree->select_uids({qs(all[0].uid())});
    w->tab_inv->inv_tree->select_uids({qs(all[1].uid())});
    QCOMPARE(w->selected_servers(), std::vector<std::string>{all[1].uid()});
    w->tab_inv->inv_tree->select_uids({});
    QCOMPARE(w->selected_servers(), std::vector<std::string>{all[0].uid()});
  }

  void plan_rows_costs_and_types() {
    Window w;
    load_sample(*w);
    // A reference is taken so that the change reaches the inventory itself. The table does not
    // follow by itself, hence the explicit refresh_plan().
    SourceServer& first = *w->servers.begin();
    first.target_instance_type.clear();
    w->tab_plan->refresh_plan();
    const TableRow* row = w->tab_plan->plan_tree->model->find(qs(first.uid()));
    QCOMPARE(row->values[4], QStringLiteral("(unset)"));
    QCOMPARE(row->tag, QStringLiteral("warn"));
    QVERIFY(w->tab_plan->plan_cost->text().startsWith("Estimated monthly run rate for all targets: $"));

    w->tab_plan->plan_tree->select_uids({qs(first.uid())});
    // Two scripts are queued for the two calls below: first a type name without known sizes, then
    // a known one.
    w.prompts->dialogs.push_back([](QDialog& dialog) {
      static_cast<ComboDialog&>(dialog).cmb->setEditText("x9.custom");
      static_cast<ComboDialog&>(dialog).btn_ok->click();
    });
    w.prompts->dialogs.push_back([](QDialog& dialog) {
      static_cast<ComboDialog&>(dialog).cmb->setEditText("m5.large");
      static_cast<ComboDialog&>(dialog).btn_ok->click();
    });
    w->tab_plan->on_set_instance_type();
    // The change redrew the table, which drops the selection: select again.
    QVERIFY(w->tab_plan->plan_tree->selected_uids().isEmpty());
    w->tab_plan->plan_tree->select_uids({qs(first.uid())});
    w->tab_plan->on_set_instance_type();
    // The line break directly after the name matters: a type without known sizes is accepted, but
    // logged without the vCPU and memory figures that m5.large gets.
    QVERIFY(log_text(*w).contains(QRegularExpression("SUCCESS Set 1 server\\(s\\) to x9.custom\n")));
    QVERIFY(log_text(*w).contains("SUCCESS Set 1 server(s) to m5.large (2 vCPU / 8 GiB)"));

    // With nothing selected, right-sizing covers the whole plan, so the log names all 10 servers
    // and not one.
    w->tab_plan->plan_tree->select_uids({});
    w->tab_plan->on_right_size();
    QVERIFY(log_text(*w).contains("SUCCESS Right-sized 10 server(s) to the smallest m6i/m5/m7i/r6i/r5 type that fits CPU + RAM"));
  }

  void set_method_never_puts_physical_on_vmie() {
    Window w;
    load_sample(*w);
    QStringList chosen;
    int physical = 0;
    // At most two physical servers are taken, to match the two refusals counted in the log below.
    for (const SourceServer& server : w->servers) {
      if (server.server_type == ServerType::PHYSICAL && physical < 2) {
        chosen << qs(server.uid());
        ++physical;
      }
    }
    // The virtual server must not be on VMIE yet, or finding it on VMIE afterwards would not show
    // that the action changed anything.
    for (const SourceServer& server : w->servers) {
      if (server.server_type == ServerType::VIRTUAL && server.method != MigrationMethod::VMIE) {
        chosen << qs(server.uid());
        break;
      }
    }
    w->tab_inv->inv_tree->select_uids(chosen);
    w.prompts->dialogs.push_back([](QDialog& dialog) {
      static_cast<ComboDialog&>(dialog).cmb->setEditText("VMIE");
      static_cast<ComboDialog&>(dialog).btn_ok->click();
    });
    w->tab_plan->on_set_method();
    // A mixed selection is handled server by server: two physical ones are left alone with a log
    // line each, while the virtual one is still changed.
    QCOMPARE(log_text(*w).count(": physical servers cannot use VM Import/Export - left on "), 2);
    QVERIFY(log_text(*w).contains("SUCCESS Set method VMIE on 1 server(s)"));
    for (const QString& uid : chosen) {
      const SourceServer* server = w->servers.find(ss(uid));
      // Comparing the two booleans checks both directions at once: the virtual server is on VMIE,
      // and the physical ones are not.
      QCOMPARE(server->method == MigrationMethod::VMIE, server->server_type == ServerType::VIRTUAL);
    }
  }

  void set_wave_needs_integers() {
    Window w;
    load_sample(*w);
    const std::string uid = w->servers.values()[3].uid();
    w->tab_inv->inv_tree->select_uids({qs(uid)});
    // The outer lambda builds a script for one attempt. The inner one copies the two texts,
    // because it runs only when the dialog opens. Field 0 is the wave and field 1 the priority.
    const auto wave_form = [](QString wave, QString priority) {
      return [=](QDialog& dialog) {
        auto& form = static_cast<SimpleInputDialog&>(dialog);
        form.vars[0]->set(wave);
        form.vars[1]->set(priority);
        form.btn_ok->click();
      };
    };
    w.prompts->dialogs = {wave_form("two", "1"), wave_form("4", "2")};
    w->tab_plan->on_set_wave();
    QCOMPARE(w.prompts->texts(MessageKind::Warning), QStringList({"Wave and priority must be integers."}));
    // The refused attempt changed nothing and redrew nothing, so the row is still selected and the
    // second script can run without selecting it again.
    w->tab_plan->on_set_wave();
    QCOMPARE(w->servers.find(uid)->wave, 4);
    QCOMPARE(w->servers.find(uid)->priority, 2);
    QVERIFY(log_text(*w).contains("SUCCESS Set 1 server(s) to wave 4, priority 2"));
  }

  void validate_plan_reports_and_caps_the_box() {
    Window w;
    // These servers have only a hostname and an address, so they leave plenty for validation to
    // report. Fourteen of them give more than the 12 lines the box may show.
    for (int i = 0; i < 14; ++i) {
      SourceServer server;
      server.hostname = "h" + std::to_string(i);
      server.ip_address = "10.0.0." + std::to_string(i);
      w->servers.put(server);
    }
    w->refresh_tables();
    // Passing false returns and logs the problems without opening a box, which the empty message
    // list confirms.
    const std::vector<std::string> problems = w->tab_plan->validate_plan(false);
    QVERIFY(problems.size() > 12);
    QVERIFY(w.prompts->messages.empty());
    // The log is counted before the next call, while it holds the lines of one validation only. It
    // lists every problem; the limit applies to the box alone.
    QCOMPARE(log_text(*w).count("WARNING Plan issue: "), static_cast<int>(problems.size()));
    w->tab_plan->on_validate_plan();
    QCOMPARE(w.prompts->texts(MessageKind::Warning).last().split('\n').size(), 12);
  }

  void agent_command_for_first_server_only() {
    Window w;
    load_sample(*w);
    // Nothing is selected and the inventory holds ten servers, yet the log must speak of one.
    w->tab_plan->on_show_agent_cmd();
    QVERIFY(log_text(*w).contains("INFO    Agent install commands generated for 1 server(s). Run them on each source host as an administrator/root."));
  }

  // ---- run control, monitor and project files ----

  void start_with_and_without_selection() {
    Window w;
    // With an empty inventory the start stops at a message and leaves the inventory tab in front,
    // where servers can be added.
    w->tab_mon->on_start();
    QCOMPARE(w.prompts->texts(MessageKind::Info), QStringList({"Add servers to the inventory first."}));
    QCOMPARE(w->nb->currentWidget(), static_cast<QWidget*>(w->tab_inv));

    QVERIFY(ready_for_run(*w));
    w.prompts->answers = {false};
    w->tab_mon->on_start();
    QCOMPARE(w.prompts->questions.last(), QStringLiteral("No servers are selected. Migrate ALL 10 servers in wave order?"));
    QVERIFY(!w->orchestrator);

    // Selected rows run exactly, in table order, without a question.
    const auto& all = w->servers.values();
    // The rows are named in reverse, 4 before 1, while the monitor must list 1 before 4. This
    // shows that the order comes from the table and not from the order of selection.
    const QStringList chosen = {qs(all[4].uid()), qs(all[1].uid())};
    w->tab_inv->inv_tree->select_uids(chosen);
    w->tab_plan->cmb_speed->setCurrentText("60x");
    const int asked = w.prompts->questions.size();
    w->tab_mon->on_start();
    QCOMPARE(w.prompts->questions.size(), asked);
    QVERIFY(w->orchestrator);
    QCOMPARE(table_uids(w->tab_mon->mon_tree), QStringList({qs(all[1].uid()), qs(all[4].uid())}));
    // The two buttons are enabled in turn: during a run only Cancel, afterwards only Start. Other
    // waits in this file rely on Start to tell when a run has ended.
    QVERIFY(!w->tab_plan->btn_start->isEnabled());
    QVERIFY(w->tab_plan->btn_cancel->isEnabled());
    QCOMPARE(w->nb->currentWidget(), static_cast<QWidget*>(w->tab_mon));
    QVERIFY(log_text(*w).contains("SUCCESS Queued 2 server(s) for migration"));
    // First rows: the rounded percent before thin bars.
    QCOMPARE(w->tab_mon->mon_tree->model->row(0).values[3].left(4), QStringLiteral("0%  "));

    // A second start during the run is turned away with a message, and the two servers already
    // queued carry on to completion.
    w->tab_mon->on_start();
    QCOMPARE(w.prompts->texts(MessageKind::Info).last(), QStringLiteral("A migration is already running."));
    QVERIFY(wait_for([&w] { return w->tab_plan->btn_start->isEnabled(); }, 120000));
    QVERIFY(!w->tab_plan->btn_cancel->isEnabled());
    QVERIFY(log_text(*w).contains("SUCCESS Migration run complete in "));
    for (const QString& uid : chosen) QCOMPARE(w->servers.find(ss(uid))->state, ServerState::COMPLETED);
    const TableRow& finished = w->tab_mon->mon_tree->model->row(0);
    QCOMPARE(finished.values[3], progress_cells(100.0));
    QCOMPARE(finished.tag, QStringLiteral("ok"));
    QCOMPARE(w->tab_mon->stat_labels["Migrated"]->text(), QStringLiteral("2"));
    // Two of the ten sample servers were migrated, and the eight outside the selection are counted
    // as Queued although this run did not include them.
    QCOMPARE(w->tab_mon->stat_labels["Queued"]->text(), QStringLiteral("8"));
  }

  void cancel_all_during_a_run() {
    Window w;
    QVERIFY(ready_for_run(*w));
    // The 1x speed leaves time to cancel while the migrations are still under way.
    w->tab_plan->cmb_speed->setCurrentText("1x");
    w.prompts->answers = {true};
    w->tab_mon->on_start();
    QVERIFY(w->orchestrator->running());
    // The test waits until at least one server is running; a cancel before that would not exercise
    // the stopping of active work.
    QVERIFY(wait_for([&w] { return w->tab_mon->stat_labels["Running"]->text() != "0"; }));
    w.prompts->answers = {true};  // "Cancel N running migration(s)?"
    w->tab_plan->btn_cancel->click();
    QVERIFY(wait_for([&w] { return w->tab_plan->btn_start->isEnabled(); }, 60000));
    // State changes arrive as events, so any still waiting are applied before the inventory is
    // checked.
    w->drain_events();
    // Every server must end as cancelled, including those that had not yet had their turn.
    for (const SourceServer& server : w->servers) QVERIFY(server.state == ServerState::CANCELLED);
  }

  void start_refused_and_live_without_keys() {
    Window w;
    load_sample(*w);
    // No listing: the target is incomplete, so the engine refuses (after the
    // warning that, untested, the image and rebuild servers would fail: No, start).
    w.prompts->answers = {false, true};
    w->tab_mon->on_start();
    QVERIFY(log_text(*w).contains("ERROR   Refused to start: Target configuration incomplete"));
    QVERIFY(w.prompts->texts(MessageKind::Error).last().startsWith("Cannot start:\n\nTarget configuration incomplete"));
    // Unlike a start declined at the question, a start refused by the engine leaves an
    // orchestrator behind. The pointer alone therefore does not tell whether a run is active;
    // running() does.
    QVERIFY(w->orchestrator && !w->orchestrator->running());
    // The monitor was already filled with the ten servers when the refusal came, and the start
    // button must be usable again for another try.
    QCOMPARE(w->tab_mon->mon_tree->model->rowCount(), 10);
    QVERIFY(w->tab_plan->btn_start->isEnabled());

    w->mode_var->setCurrentText(MODE_LIVE);
    w.prompts->answers = {true};
    w->tab_mon->on_start();
    // In live mode, missing keys are reported with a message of their own, which sends the user to
    // the connection test.
    QCOMPARE(w.prompts->texts(MessageKind::Error).last(),
             QStringLiteral("Live AWS mode needs an access key ID and secret. Test the connection first."));
  }

  // The bucket field says which of S3's naming rules its text breaks, as it is typed.
  void bucket_field_names_the_rule_broken() {
    Window w;
    QLineEdit* field = w->tab_target->e_bucket->entry;
    // Real key presses are used because the check has to follow typing. Dots, letters and hyphens
    // are allowed, so the slash is the character the message names.
    QTest::keyClicks(field, "evil/../acc-images");
    QCOMPARE(field->toolTip(), QStringLiteral("The S3 bucket name 'evil/../acc-images' may hold only lowercase letters, "
                                              "digits, dots and hyphens; it holds '/'."));
    QVERIFY(field->styleSheet().contains("border"));
    // "Ab" breaks two rules, the length and the ban on capitals; the tip reports the length, with
    // the 2 characters counted.
    w->tab_target->e_bucket->set("Ab");
    QVERIFY(field->toolTip().contains("must be 3 to 63 characters long; it has 2"));
    // A valid name must clear both the tip and the border, or the field would go on showing an
    // error that no longer applies.
    w->tab_target->e_bucket->set("acc-images");
    QCOMPARE(field->toolTip(), QString());
    QCOMPARE(field->styleSheet(), QString());
  }

  // The upload cap beside the bucket is read in the AWS command line's units when a run starts.
  void upload_cap_is_checked_when_the_run_starts() {
    Window w;
    QVERIFY(ready_for_run(*w));
    // Selecting one server avoids the question about migrating all of them, so no answer has to be
    // scripted.
    w->tab_inv->inv_tree->select_uids({qs(w->servers.values()[0].uid())});
    w->tab_target->e_max_bandwidth->set("fast");
    w->tab_mon->on_start();
    // The cap is checked before an orchestrator is created, so here the pointer stays null, in
    // contrast to a start refused for an incomplete target.
    QVERIFY(!w->orchestrator);
    const QString refusal = w.prompts->texts(MessageKind::Error).last();
    QVERIFY2(refusal.startsWith("Cannot start:\n\nThe upload bandwidth cap on the Target Environment tab"),
             qPrintable(refusal));
    w->tab_target->e_max_bandwidth->set(" 50MB/s ");
    // read_target() drops the surrounding blanks, so the cap reaches the run as plain "50MB/s".
    QCOMPARE(w->tab_target->read_target().upload_max_bandwidth, std::string("50MB/s"));
    w->tab_mon->on_start();
    QVERIFY(w->orchestrator);
  }

  // A run killed between compactions left records in the journal beside the
  // file: the window's load applies them and says so; a journal of a newer
  // version is refused and the window keeps what it had.
  void project_load_applies_the_run_journal() {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    Window w;
    load_sample(*w);
    w.prompts->files = {path};
    w->tab_mon->on_save_project();
    // The project is read back from disk to get the "updated" value that was really saved, which
    // the journal record is built with.
    const MigrationProject saved = MigrationProject::load(ss(path));
    SourceServer launched = saved.servers.front();
    // This changes a copy only. The project file still lacks the instance id, so if the id turns
    // up after loading, it came from the journal.
    launched.run.edit().target_instance_ids = {"i-0journal"};
    const std::string line = journal_line(launched, saved.updated);
    const std::string journal = ss(path) + ".journal";
    write_file_atomic(journal, line);

    Window other;
    QVERIFY(connect_simulated(*other));
    other.prompts->files = {path};
    other->tab_mon->on_load_project();
    QCOMPARE(other->servers.find(launched.uid())->run->target_instance_ids, std::vector<std::string>{"i-0journal"});
    QVERIFY2(log_text(*other).contains("WARNING Project file: applied 1 record(s) from the run journal " +
                                       qs(journal)),
             qPrintable(log_text(*other)));

    std::string newer = line;
    // The replacement is 12 characters long and overwrites the first 12 of the line, so only the
    // journal version becomes 2 and the rest of the record stays as it was.
    newer.replace(0, 12, "{\"journal\":2");
    write_file_atomic(journal, newer);
    other.prompts->files = {path};
    other->tab_mon->on_load_project();
    const QString refusal = other.prompts->texts(MessageKind::Error).last();
    QVERIFY2(refusal.startsWith("Could not load the project:\n") && refusal.contains("newer version of Varnmoor"),
             qPrintable(refusal));
    // The refusal covers the whole load: the window still has the servers from the first one, and
    // the journal on disk is left exactly as written.
    QCOMPARE(other->servers.find(launched.uid())->run->target_instance_ids, std::vector<std::string>{"i-0journal"});
    QCOMPARE(read_file(journal), newer);
  }

  void project_save_and_load() {
    Window w;
    load_sample(*w);
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    w->tab_target->e_bucket->set("bucket-a");
    w->tab_target->e_max_bandwidth->set("20MB/s");
    w->tab_target->e_role->set("role-a");
    w->tab_target->e_repl_type->set("t3.small");
    w.prompts->files = {path};
    w->tab_mon->on_save_project();
    QCOMPARE(w.prompts->suggested_names.last(), QStringLiteral("us-east-1-migration.json"));
    QVERIFY(log_text(*w).contains("SUCCESS Project saved to " + path + " (10 servers)"));

    Window other;
    QVERIFY(connect_simulated(*other));
    // The VPC and bandwidth of the second window are noted or set before loading, to show below
    // that the load leaves them alone while it fills in the bucket, cap, role and replication
    // type.
    const QString vpc = other->tab_target->cmb_vpc->currentText();
    other->tab_target->e_bw->set("55");
    other.prompts->files = {path};
    other->tab_mon->on_load_project();
    QCOMPARE(hostnames(*other), hostnames(*w));
    QCOMPARE(other->tab_target->e_bucket->get(), QStringLiteral("bucket-a"));
    QCOMPARE(other->tab_target->e_max_bandwidth->get(), QStringLiteral("20MB/s"));
    QCOMPARE(other->tab_target->e_role->get(), QStringLiteral("role-a"));
    QCOMPARE(other->tab_target->e_repl_type->get(), QStringLiteral("t3.small"));
    QCOMPARE(other->tab_target->cmb_vpc->currentText(), vpc);
    QCOMPARE(other->tab_target->e_bw->get(), QStringLiteral("55"));
    QVERIFY(log_text(*other).contains("SUCCESS Loaded project 'onprem-to-aws' with 10 server(s)"));
    // This is checked while the log covers only the intact file; the altered one loaded below adds
    // such a line on purpose.
    QVERIFY(!log_text(*other).contains("Project file: "));

    // A value this version cannot read is replaced, and the log says so.
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    Json map = Json::parse(saved.readAll().toStdString());
    saved.close();
    // Only the second server's method is altered. The load must go through, put MGN in its place
    // and name the server in the warning.
    map["servers"][1]["method"] = "REPLATFORM";
    const QString host = qs(map["servers"][1]["hostname"].get<std::string>());
    write_file_atomic(ss(dir.filePath("newer.json")), map.dump());
    other.prompts->files = {dir.filePath("newer.json")};
    other->tab_mon->on_load_project();
    QVERIFY2(log_text(*other).contains("WARNING Project file: server " + host +
                                       ": \"method\" was \"REPLATFORM\", which this version cannot read; it is now "
                                       "\"MGN\""),
             qPrintable(log_text(*other)));

    // Text that is not JSON at all fails the whole load, unlike a single unreadable value, and the
    // ten servers already in the window stay.
    write_file_atomic(ss(dir.filePath("bad.json")), "{not json");
    other.prompts->files = {dir.filePath("bad.json")};
    other->tab_mon->on_load_project();
    QVERIFY(other.prompts->texts(MessageKind::Error).last().startsWith("Could not load the project:\n"));
    QCOMPARE(other->servers.size(), std::size_t{10});
  }

  // A saved session token beside the self-check's long-term key: the simulated
  // account refuses the connection and the self-check fails with its problems.
  void selftest_fails_with_a_saved_session_token() {
    // The token has to be saved before run_selftest(), which then finds it in the credentials
    // store.
    credentials_store::save_credentials(Credentials{"", "", "stale-session-token", "us-east-1"});
    std::ostringstream verdict;
    std::ostringstream marks;
    // A failed self-check returns 1. The verdict and the progress marks go to separate streams, so
    // the list of problems and the step that timed out are checked separately.
    QCOMPARE(run_selftest(verdict, marks), 1);
    const QString text = qs(verdict.str());
    QVERIFY(text.startsWith("SELFTEST FAILED\n"));
    QVERIFY(text.contains("  - simulated connection did not establish\n"));
    QVERIFY(text.contains("  - target environment (VPC list) never populated\n"));
    QVERIFY(qs(marks.str()).contains("connect TIMEOUT"));
  }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in this source file;
// without it, the code generated for its slots would not be compiled in.
VARNMOOR_GUI_TEST_MAIN(TabsTest)
#include "tabs_test.moc"
