// What the window must not lose or mistake around a run: the records a run made
// survive an edit or a re-import of their server; a start says which selection
// it took; and a project file changed behind the window's back is not run from
// the window's stale copy.
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "dialogs/server_dialog.h"
#include "gui_test_support.h"
#include "models/project.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "util/file_io.h"

using namespace varnmoor;
using namespace varnmoor::gui;
using namespace varnmoor::gui::testing;

namespace {

SourceServer planned(const std::string& hostname, const std::string& ip) {
  SourceServer server;
  server.hostname = hostname;
  server.ip_address = ip;
  server.os_name = "Ubuntu";
  server.cpus = 4;
  server.ram_gb = 16;
  server.target_instance_type = "r5.xlarge";  // chosen on the plan; right-sizing would pick m6i.xlarge
  return server;
}

// A server as a finished MGN run leaves it.
SourceServer migrated(const std::string& hostname, const std::string& ip) {
  SourceServer server = planned(hostname, ip);
  server.record(ServerState::COMPLETED, "cutover complete", 100.0);
  server.run.edit().mgn_source_server_id = "s-" + hostname;
  server.run.edit().target_instance_ids = {"i-" + hostname};
  return server;
}

// Opens the edit dialog on `uid`, sets the notes (and the host name and IP
// address when given) and saves.
void edit(Window& w, const std::string& uid, const QString& notes, const QString& hostname = {},
          const QString& ip = {}) {
  w->tab_inv->inv_tree->select_uids({qs(uid)});
  w.prompts->dialogs.push_back([=](QDialog& dialog) {
    auto& form = static_cast<ServerDialog&>(dialog);
    form.f_notes->setPlainText(notes);
    if (!hostname.isEmpty()) form.f_host->set(hostname);
    if (!ip.isEmpty()) form.f_ip->set(ip);
    form.btn_save->click();
  });
  w->tab_inv->on_edit_server();
}

QStringList inventory_uids(MigrationApp& app) {
  QStringList uids;
  for (const SourceServer& server : app.servers) uids << qs(server.uid());
  return uids;
}

QStringList hostnames_of(MigrationApp& app, int count) {
  QStringList names;
  for (int i = 0; i < count; ++i) names << qs(app.servers.values()[i].hostname);
  return names;
}

bool cancel_and_wait(Window& w) {
  w.prompts->answers = {true};  // "Cancel N running migration(s)?"
  w->tab_mon->on_cancel_all();
  return wait_until_idle(*w);
}

int inventory_rows(Window& w) { return w->tab_inv->inv_tree->model->rowCount(); }

}  // namespace

class RunSafetyTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { reset_home(); }

  // Whatever a run left in a record keeps the record's state, ids, history,
  // instance type and place through an edit, also one that changes its uid; a
  // rebuild's starting AMI alone is no run, so that server is edited as before.
  void edit_keeps_what_a_run_made() {
    const struct {
      const char* name;
      std::function<void(SourceServer&)> ran;
      bool kept;
    } cases[] = {
        {"MGN source server", [](SourceServer& s) { s.run.edit().mgn_source_server_id = "s-1234567890abcdef0"; }, true},
        {"MGN job", [](SourceServer& s) { s.run.edit().mgn_job_ids = {"mgnjob-1"}; }, true},
        {"import task", [](SourceServer& s) { s.run.edit().import_task_id = "import-ami-1"; }, true},
        {"imported AMI",
         [](SourceServer& s) {
           s.method = MigrationMethod::VMIE;
           s.run.edit().ami_id = "ami-0aaaaaaaaaaaaaaa1";
         },
         true},
        {"instance", [](SourceServer& s) { s.run.edit().target_instance_ids = {"i-0bbbbbbbbbbbbbbb1"}; }, true},
        {"image upload",
         [](SourceServer& s) { s.run.edit().image_upload = ImageUpload{"upload-1", "bucket", "key", 8u << 20, false}; },
         true},
        {"creating request's token", [](SourceServer& s) { s.run.edit().client_tokens["RunInstances"] = "tok-1"; }, true},
        {"history", [](SourceServer& s) { s.record(ServerState::REPLICATING, "replicating", 40.0); }, true},
        {"rebuild's starting AMI",
         [](SourceServer& s) {
           s.method = MigrationMethod::EC2;
           s.run.edit().ami_id = "ami-0ccccccccccccccc1";
         },
         false},
    };
    Window w;
    for (const auto& c : cases) {
      w->servers.clear();
      SourceServer middle = planned("app-01", "10.0.0.2");
      middle.state = ServerState::CUTTING_OVER;
      middle.progress = 70.0;
      c.ran(middle);
      for (const SourceServer& s : {planned("web-01", "10.0.0.1"), middle, planned("db-01", "10.0.0.3")})
        w->add_server(s);
      edit(w, middle.uid(), "owner: ops");
      const SourceServer* after = w->servers.find(middle.uid());
      QVERIFY2(after, c.name);
      QCOMPARE(after->notes, std::string("owner: ops"));
      if (c.kept) {
        QVERIFY2(after->state == middle.state, c.name);
        QVERIFY2(*after->run == *middle.run, c.name);
        QCOMPARE(after->progress, middle.progress);
        QCOMPARE(after->target_instance_type, std::string("r5.xlarge"));
        QCOMPARE(inventory_uids(*w), QStringList({"web-01|10.0.0.1", "app-01|10.0.0.2", "db-01|10.0.0.3"}));
      } else {
        QVERIFY2(after->state == ServerState::DISCOVERED && after->run.empty(), c.name);
        QCOMPARE(after->target_instance_type, std::string("m6i.xlarge"));
        QCOMPARE(inventory_uids(*w), QStringList({"web-01|10.0.0.1", "db-01|10.0.0.3", "app-01|10.0.0.2"}));
      }
    }

    // A new host name is a new uid: the migrated record keeps its run and its row.
    w->servers.clear();
    const SourceServer done = migrated("app-01", "10.0.0.2");
    for (const SourceServer& s : {planned("web-01", "10.0.0.1"), done, migrated("db-01", "10.0.0.3")}) w->add_server(s);
    edit(w, done.uid(), "renamed", "app-01.corp");
    QCOMPARE(inventory_uids(*w), QStringList({"web-01|10.0.0.1", "app-01.corp|10.0.0.2", "db-01|10.0.0.3"}));
    const SourceServer* renamed = w->servers.find("app-01.corp|10.0.0.2");
    QCOMPARE(renamed->state, ServerState::COMPLETED);
    QVERIFY(*renamed->run == *done.run);
    QCOMPARE(inventory_rows(w), 3);
    QVERIFY(log_text(*w).contains("SUCCESS Updated app-01.corp (its state and run records were kept)"));

    // Renamed onto another migrated server: one of the two runs would be lost, so nothing changes.
    edit(w, "app-01.corp|10.0.0.2", "clash", "db-01", "10.0.0.3");
    const QStringList warnings = w.prompts->texts(MessageKind::Warning);
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.front().startsWith("Another server, 'db-01' at 10.0.0.3, holds run records of its own"));
    QCOMPARE(inventory_uids(*w), QStringList({"web-01|10.0.0.1", "app-01.corp|10.0.0.2", "db-01|10.0.0.3"}));
    QCOMPARE(w->servers.find("app-01.corp|10.0.0.2")->notes, std::string("renamed"));
    QCOMPARE(w.prompts->unscripted, 0);
  }

  // Importing servers already in the inventory replaces their plans in place,
  // without a question, but the ones a run made something for keep their run,
  // and the import's line says how many did.
  void reimport_keeps_run_records_and_counts_them() {
    Window w;
    load_sample(*w);
    QTemporaryDir dir;
    const QString csv = dir.filePath("fleet.csv");
    w.prompts->files = {csv};
    w->tab_inv->on_export_csv();
    const auto run_three = [&w] {
      for (int i = 0; i < 3; ++i) {
        SourceServer& server = *(w->servers.begin() + i);
        server = migrated(server.hostname, server.ip_address);
      }
    };
    const struct {
      const char* name;
      std::function<void()> reimport;
      QString line;
    } cases[] = {
        {"CSV import",
         [&w, &csv] {
           w.prompts->files = {csv};
           w->tab_inv->on_import_csv();
         },
         "SUCCESS Imported 10 server(s) from fleet.csv; 3 of them were already in the inventory with run records "
         "(state, MGN ids, instances, history), which they kept"},
        {"sample fleet", [&w] { w->tab_inv->on_load_sample(); },
         "SUCCESS Loaded 10 sample servers (2 physical, 8 virtual); 3 of them were already in the inventory with run "
         "records (state, MGN ids, instances, history), which they kept"},
    };
    for (const auto& c : cases) {
      run_three();
      const QStringList order = inventory_uids(*w);
      c.reimport();
      QCOMPARE(inventory_uids(*w), order);
      for (int i = 0; i < 10; ++i) {
        const SourceServer& server = w->servers.values()[i];
        QVERIFY2((server.state == ServerState::COMPLETED) == (i < 3), c.name);
        QVERIFY2(server.run->target_instance_ids.empty() == (i >= 3), c.name);
      }
      QVERIFY2(log_text(*w).contains(c.line), c.name);
    }
    w.prompts->files = {csv};
    w->tab_inv->on_import_csv();  // nothing new was run since: no note
    QVERIFY(log_text(*w).trimmed().endsWith("which they kept"));
    QCOMPARE(w.prompts->questions.size(), 0);
  }

  // With one row selected on the Inventory tab and others on the Plan tab, the
  // start takes the Inventory row (the rule stands) and its log line says so;
  // a Plan tab selection of more than five names five and counts the rest.
  void start_names_the_selection_it_takes() {
    Window w;
    QVERIFY(ready_for_run(*w));
    w->tab_plan->cmb_speed->setCurrentText("60x");
    const QStringList hosts = hostnames_of(*w, 7);
    QStringList plan_rows;
    for (int i = 0; i < 7; ++i) plan_rows << qs(w->servers.values()[i].uid());
    w->nb->setCurrentWidget(w->tab_plan);
    w->tab_plan->plan_tree->select_uids(plan_rows);
    w->tab_inv->inv_tree->select_uids({qs(w->servers.values()[9].uid())});
    w->tab_plan->btn_start->click();
    QVERIFY(log_text(*w).contains("INFO    Migrating 1 server selected on the Inventory tab: " +
                                  qs(w->servers.values()[9].hostname) + "\n"));
    QCOMPARE(w->tab_mon->mon_tree->model->rowCount(), 1);
    QVERIFY(cancel_and_wait(w));

    w->tab_inv->inv_tree->select_uids({});
    w->tab_plan->plan_tree->select_uids(plan_rows);
    w->tab_plan->btn_start->click();
    QVERIFY(log_text(*w).contains("INFO    Migrating 7 servers selected on the Plan tab: " +
                                  hosts.mid(0, 5).join(", ") + " and 2 more\n"));
    QCOMPARE(w->tab_mon->mon_tree->model->rowCount(), 7);
    QVERIFY(cancel_and_wait(w));
    // The start asked nothing; the questions are the two of "Cancel all".
    QCOMPARE(w.prompts->questions.size(), 2);
    for (const QString& question : w.prompts->questions) QVERIFY(question.endsWith(" running migration(s)?"));
  }

  // A project file another process rewrote since the window loaded or saved it
  // is not run: the start says to load it again and starts nothing, and a save
  // over it asks first. Rewriting the same bytes is no change; after a reload,
  // and after the window's own run wrote the file, a start goes ahead.
  void start_refuses_a_project_changed_on_disk() {
    Window w;
    QVERIFY(ready_for_run(*w));
    w->tab_plan->cmb_speed->setCurrentText("60x");
    QTemporaryDir dir;
    const QString path = dir.filePath("fleet.json");
    w.prompts->files = {path};
    w->tab_mon->on_save_project();
    const std::string first_uid = w->servers.values()[0].uid();
    const auto start_first = [&w, &first_uid] {
      w->tab_inv->inv_tree->select_uids({qs(first_uid)});
      w->tab_mon->on_start();
    };

    // The same bytes written again (a new modification time) change nothing.
    write_file_atomic(ss(path), read_file(ss(path)));
    start_first();
    QVERIFY2(w->orchestrator, qPrintable(log_text(*w)));
    QVERIFY(cancel_and_wait(w));

    // Another process runs the project meanwhile and writes its records.
    MigrationProject outside = MigrationProject::load(ss(path));
    outside.servers[1] = migrated(outside.servers[1].hostname, outside.servers[1].ip_address);
    outside.save(ss(path));
    w->orchestrator.reset();
    const int errors = w.prompts->texts(MessageKind::Error).size();
    start_first();
    QVERIFY(!w->orchestrator);
    QVERIFY(!w->run_records);
    QCOMPARE(w.prompts->texts(MessageKind::Error).size(), errors + 1);
    const QString refusal = w.prompts->texts(MessageKind::Error).last();
    QVERIFY2(refusal.startsWith("Cannot start:\n\nThe project file " + path + " changed on disk since this window "
                                "loaded or saved it"),
             qPrintable(refusal));
    QVERIFY(refusal.contains("load it again (Load project)"));
    QVERIFY(log_text(*w).contains("ERROR   Cannot start: The project file " + path + " changed on disk"));
    QCOMPARE(MigrationProject::load(ss(path)).servers[1].state, ServerState::COMPLETED);
    // Saving the stale copy over it asks first, No being the default.
    w.prompts->files = {path};
    w.prompts->answers = {false};
    w->tab_mon->on_save_project();
    QCOMPARE(w.prompts->default_no_questions.size(), 1);
    QVERIFY(w.prompts->default_no_questions.last().startsWith("The project file " + path + " changed on disk"));
    QCOMPARE(MigrationProject::load(ss(path)).servers[1].state, ServerState::COMPLETED);

    // Reloaded, the window sees the other run's records and starts.
    w.prompts->files = {path};
    w->tab_mon->on_load_project();
    QCOMPARE(w->servers.values()[1].state, ServerState::COMPLETED);
    const std::string reloaded = read_file(ss(path));
    start_first();
    QVERIFY2(w->orchestrator && w->orchestrator->running(), qPrintable(log_text(*w)));
    QVERIFY(cancel_and_wait(w));
    QVERIFY(log_text(*w).contains("Run records saved to " + path));
    QVERIFY(read_file(ss(path)) != reloaded);

    // The window's own run wrote the file: the next start is not refused.
    start_first();
    QVERIFY2(w->orchestrator && w->orchestrator->running(), qPrintable(log_text(*w)));
    QVERIFY(cancel_and_wait(w));

    // A file that went away is named as gone.
    QVERIFY(QFile::remove(path));
    w->orchestrator.reset();
    start_first();
    QVERIFY(!w->orchestrator);
    QVERIFY(w.prompts->texts(MessageKind::Error).last().contains("is no longer there"));
    QCOMPARE(w.prompts->unscripted, 0);
  }

  // A file holding one server twice (a migrated copy and a new one) would lose
  // a copy in the window's one record per server: it is refused, nothing changes.
  void load_refuses_a_server_held_twice() {
    Window w;
    QVERIFY(ready_for_run(*w));
    const QStringList before = inventory_uids(*w);
    QTemporaryDir dir;
    const QString path = dir.filePath("twice.json");
    MigrationProject project;
    project.servers = {migrated("web-01", "127.0.0.11"), planned("db-01", "127.0.0.12"),
                       planned("web-01", "127.0.0.11")};
    project.save(ss(path));

    w.prompts->files = {path};
    w->tab_mon->on_load_project();
    QCOMPARE(inventory_uids(*w), before);
    QVERIFY(w->project_path != path);
    const QString refusal = w.prompts->texts(MessageKind::Error).last();
    QVERIFY2(refusal.contains("it holds a server more than once"), qPrintable(refusal));
    QVERIFY2(refusal.contains("web-01: the batch holds this server 2 times"), qPrintable(refusal));
    QVERIFY(!refusal.contains("db-01"));
    QCOMPARE(w.prompts->unscripted, 0);
  }
};

VARNMOOR_GUI_TEST_MAIN(RunSafetyTest)
#include "run_safety_test.moc"
