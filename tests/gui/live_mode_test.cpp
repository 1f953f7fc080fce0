// The window in live mode against the loopback AWS endpoint over HTTPS: the
// connection test, the target listings, creating a security group and a key
// pair, a run to completion, the run's confirmation and Cancel all.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "dialogs/simple_input_dialog.h"
#include "models/project.h"
#include "gui_test_support.h"
#include "orchestrator/live_run_question.h"
#include "support/loopback_endpoint.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"

using namespace varnmoor;
using namespace varnmoor::gui;
using namespace varnmoor::gui::testing;
using varnmoor::testing::LoopbackEndpoint;
using varnmoor::testing::LoopbackTransport;

namespace {

const QString ACCOUNT = QStringLiteral("123456789012");
constexpr int POLL_MS = 1000;
constexpr int LONG_WAIT_MS = 40000;

// Points the window's live providers at `endpoint`, chooses live mode as the
// operator does and fills the credentials form.
void go_live(Window& w, const LoopbackEndpoint& endpoint, const Credentials& credentials) {
  w->live_options.transport.endpoint_url = endpoint.url();
  w->live_options.transport.ca_bundle = endpoint.ca_bundle();
  w->live_options.poll_interval = POLL_MS / 1000.0;
  w->mode_var->setCurrentIndex(1);
  emit w->mode_var->activated(1);
  w->tab_conn->fill_form(credentials);
}

// Live mode, a connection test and the listings it starts.
bool connect_live(Window& w, const LoopbackEndpoint& endpoint) {
  go_live(w, endpoint, LoopbackEndpoint::credentials());
  w->tab_conn->btn_test->click();
  return wait_for([&w] { return w->provider != nullptr && w->tab_target->cmb_key->count() > 0; });
}

QStringList items(const QComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  return texts;
}

SourceServer server(const std::string& hostname, const std::string& ip, MigrationMethod method) {
  SourceServer s;
  s.hostname = hostname;
  s.ip_address = ip;
  s.os_name = "Ubuntu";
  s.os_version = "22.04";
  s.method = method;
  s.target_instance_type = "t3.medium";
  DiskSpec boot;
  boot.name = "boot";
  boot.size_gb = 20;
  boot.boot = true;
  s.disks = {boot};
  return s;
}

// The endpoint's record of `id` in a list of its state ({"id": ...} objects), or null.
Json find_by_id(const Json& list, const std::string& id) {
  for (const Json& item : list) {
    if (item.value("id", "") == id) return item;
  }
  return nullptr;
}

bool all_in(const MigrationApp& app, ServerState state) {
  for (const SourceServer& s : app.servers) {
    if (s.state != state) return false;
  }
  return !app.servers.empty();
}

// Starts a run of the whole inventory, answering yes to both questions.
void start_all(Window& w) {
  w.prompts->answers = {true, true};
  w->tab_plan->btn_start->click();
}

}  // namespace

class LiveModeTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { endpoint_ = std::make_unique<LoopbackEndpoint>(LoopbackTransport::https); }

  void init() {
    reset_home();
    endpoint_->reset();
  }

  void connection_test_fills_the_target_choosers() {
    Window w;
    QVERIFY(connect_live(w, *endpoint_));
    QVERIFY(!w->provider->is_simulated());
    QCOMPARE(w->conn_label->text(), "Connected: account " + ACCOUNT + " @ us-east-1");
    QCOMPARE(w->tab_conn->conn_status->message(), w->conn_label->text());
    const QString log = log_text(*w);
    QVERIFY(log.contains("SUCCESS Identity OK - AccountId=" + ACCOUNT + " Arn=arn:aws:iam::" + ACCOUNT +
                         ":user/migration-operator"));
    QVERIFY(log.contains("SUCCESS Target environment loaded: 2 VPC(s), 3 security group(s), 1 key pair(s)"));

    const TargetTab& tab = *w->tab_target;
    QCOMPARE(items(tab.cmb_vpc), QStringList({"main [vpc-0a1b2c3d4e5f60001] 10.0.0.0/16",
                                              "(untagged) [vpc-0a1b2c3d4e5f60002] 172.31.0.0/16"}));
    QCOMPARE(items(tab.cmb_subnet),
             QStringList({"app-a [subnet-0000000000000a001] us-east-1a 10.0.1.0/24 (251 free)",
                          "(untagged) [subnet-0000000000000a002] us-east-1b 10.0.2.0/24 (250 free)"}));
    QCOMPARE(items(tab.cmb_sg), QStringList({"default [sg-00000000000000001] default VPC security group",
                                             "web [sg-00000000000000002] web servers"}));
    QCOMPARE(items(tab.cmb_key), QStringList({"ops"}));
    const TargetConfig target = tab.read_target();
    QCOMPARE(target.vpc_id, std::string("vpc-0a1b2c3d4e5f60001"));
    QCOMPARE(target.subnet_id, std::string("subnet-0000000000000a001"));
    QCOMPARE(target.security_group_id, std::string("sg-00000000000000001"));
    QCOMPARE(target.key_pair_name, std::string("ops"));

    // Choosing the other VPC shows its own subnet and group.
    w->tab_target->cmb_vpc->setCurrentIndex(1);
    emit w->tab_target->cmb_vpc->activated(1);
    QCOMPARE(items(tab.cmb_subnet),
             QStringList({"(untagged) [subnet-0000000000000b001] us-east-1a 172.31.0.0/20 (4091 free)"}));
    QCOMPARE(items(tab.cmb_sg), QStringList({"default [sg-00000000000000003] default VPC security group"}));

    // Everything went to the endpoint, over TLS checked against its own authority.
    const auto counts = endpoint_->counts();
    QCOMPARE(counts.operation("GetCallerIdentity"), 1L);
    QVERIFY(counts.operation("DescribeVpcs") >= 1 && counts.operation("DescribeKeyPairs") >= 1);
    QVERIFY(counts.tls_connections >= 1);
    QCOMPARE(counts.tls_connections, counts.connections);
  }

  // A refused test leaves no provider; the box and the log carry the reason.
  void failed_connection_tests() {
    struct Case {
      const char* name;
      bool wrong_secret;
      bool trust_system_store;
      QString expected;  // in the error box
    };
    const Case cases[] = {
        {"wrong secret", true, false, QStringLiteral("[SignatureDoesNotMatch]")},
        {"endpoint's authority not trusted", false, true, QString()},
    };
    for (const Case& c : cases) {
      endpoint_->reset();
      Window w;
      Credentials credentials = LoopbackEndpoint::credentials();
      if (c.wrong_secret) credentials.secret_access_key = "not-the-secret";
      go_live(w, *endpoint_, credentials);
      if (c.trust_system_store) w->live_options.transport.ca_bundle.clear();
      w->tab_conn->btn_test->click();
      QTRY_VERIFY2_WITH_TIMEOUT(w->conn_label->text() == "Connection failed", c.name, 15000);
      QVERIFY2(w->provider == nullptr, c.name);
      const QStringList boxes = w.prompts->texts(MessageKind::Error);
      QCOMPARE(boxes.size(), 1);
      QVERIFY2(boxes[0].startsWith("Connection failed:\n\n") && boxes[0].contains(c.expected), qPrintable(boxes[0]));
      QVERIFY2(log_text(*w).contains("ERROR   Connection failed: " + boxes[0].mid(20)), c.name);
      QVERIFY(!boxes[0].contains(LoopbackEndpoint::credentials().secret_access_key.c_str()));
      // Without the endpoint's authority TLS refuses before any request is sent.
      if (c.trust_system_store) QCOMPARE(endpoint_->counts().operation("GetCallerIdentity"), 0L);
    }
  }

  // A live test that ends after the operator went back to simulated mode must
  // not leave its live provider behind a window that says nothing touches AWS.
  void live_result_after_a_mode_change_is_ignored() {
    Window w;
    go_live(w, *endpoint_, LoopbackEndpoint::credentials());
    w->tab_conn->btn_test->click();
    w->mode_var->setCurrentIndex(0);
    emit w->mode_var->activated(0);
    QTRY_VERIFY_WITH_TIMEOUT(log_text(*w).contains("WARNING Ignored the result of a connection test started before "
                                                   "the mode changed"),
                             15000);
    QCOMPARE(endpoint_->counts().operation("GetCallerIdentity"), 1L);
    QVERIFY(w->provider == nullptr);
    QCOMPARE(w->conn_label->text(), QStringLiteral("Simulated AWS - no API calls"));
    QVERIFY(!log_text(*w).contains("Identity OK"));
    QCOMPARE(w->tab_target->cmb_vpc->count(), 0);
  }

  void create_security_group_and_key_pairs() {
    Window w;
    QVERIFY(connect_live(w, *endpoint_));
    w.prompts->dialogs.push_back([](QDialog& dialog) {
      auto& form = static_cast<SimpleInputDialog&>(dialog);
      form.vars[2]->set("22, 443");
      form.btn_ok->click();
    });
    w->tab_target->btn_create_sg->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->tab_target->cmb_sg->count() == 3, 15000);
    const QString created = items(w->tab_target->cmb_sg).filter("migrated-servers-sg").value(0);
    QVERIFY2(created.contains(QRegularExpression("^migrated-servers-sg \\[sg-[0-9a-f]+\\] Servers migrated from "
                                                 "on-premises$")),
             qPrintable(created));
    const std::string group_id = ss(created.section('[', 1).section(']', 0, 0));
    QVERIFY(log_text(*w).contains(qs("Created security group " + group_id + " (migrated-servers-sg) with 2 rule(s)")));
    const Json group = find_by_id(endpoint_->control("state")["ec2"]["groups"], group_id);
    QCOMPARE(group["vpc"].get<std::string>(), std::string("vpc-0a1b2c3d4e5f60001"));
    QCOMPARE(group["rules"].size(), std::size_t{2});
    QCOMPARE(group["rules"][0][3].get<std::string>(), std::string("10.0.0.0/8"));

    // A key pair whose private key is saved: owner-only, exactly the key AWS answered.
    QTemporaryDir dir;
    const QString key_path = dir.filePath("migrated.pem");
    w.prompts->dialogs.push_back([&key_path](QDialog& dialog) {
      auto& form = static_cast<SimpleInputDialog&>(dialog);
      form.vars[1]->set(key_path);
      form.btn_ok->click();
    });
    w->tab_target->btn_create_key->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->tab_target->cmb_key->findText("migrated-servers-key") >= 0, 15000);
    QFile key(key_path);
    QCOMPARE(key.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());
    QVERIFY(key.open(QIODevice::ReadOnly));
    const QByteArray material = key.readAll();
    QVERIFY(material.startsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
    // The endpoint's fingerprint is the SHA-1 of the material it handed out.
    const QString fingerprint =
        QString::fromLatin1(QCryptographicHash::hash(material, QCryptographicHash::Sha1).toHex(':'));
    Json pairs = endpoint_->control("state")["ec2"]["key_pairs"];
    QCOMPARE(pairs.back()["name"].get<std::string>(), std::string("migrated-servers-key"));
    QCOMPARE(qs(pairs.back()["fingerprint"].get<std::string>()), fingerprint);
    QVERIFY(log_text(*w).contains(qs("Created key pair migrated-servers-key (" + pairs.back()["id"].get<std::string>() +
                                     ")")));

    // A key file that cannot be written: the pair exists in the account and the operator hears so.
    const QString lost_path = dir.filePath("no-such-folder/lost.pem");
    w.prompts->dialogs.push_back([&lost_path](QDialog& dialog) {
      auto& form = static_cast<SimpleInputDialog&>(dialog);
      form.vars[0]->set("lost-key");
      form.vars[1]->set(lost_path);
      form.btn_ok->click();
    });
    w->tab_target->btn_create_key->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.prompts->texts(MessageKind::Error).size(), 1, 15000);
    const QString box = w.prompts->texts(MessageKind::Error).front();
    QVERIFY2(box.contains("was created in the account") && box.contains("NOT saved to " + lost_path) &&
                 box.contains("Delete the key pair 'lost-key'"),
             qPrintable(box));
    pairs = endpoint_->control("state")["ec2"]["key_pairs"];
    QCOMPARE(pairs.back()["name"].get<std::string>(), std::string("lost-key"));
    QVERIFY(box.contains(qs(pairs.back()["id"].get<std::string>())));
    QVERIFY(!log_text(*w).contains("Created key pair lost-key"));
  }

  // Enter on the run's question must not spend money: its default is No.
  void live_run_question_defaults_to_no() {
    const std::unique_ptr<QMessageBox> box = question_box(nullptr, QStringLiteral("LIVE AWS: ..."), false);
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
    QCOMPARE(box->escapeButton(), static_cast<QAbstractButton*>(box->button(QMessageBox::No)));
    const std::unique_ptr<QMessageBox> plain = question_box(nullptr, QStringLiteral("Remove?"), true);
    QCOMPARE(plain->defaultButton(), plain->button(QMessageBox::Yes));
  }

  // The run's question names the selection it takes: the Inventory tab's wins
  // over the Plan tab's, and the operator may be looking at the other tab.
  void live_question_names_the_selection() {
    Window w;
    QVERIFY(connect_live(w, *endpoint_));
    QStringList uids;
    for (const char* host : {"app-01", "app-02", "app-03"}) {
      const SourceServer s = server(host, std::string("127.0.0.") + host[5], MigrationMethod::EC2);
      w->add_server(s);
      uids << qs(s.uid());
    }
    const long before = endpoint_->counts().requests();
    w->nb->setCurrentWidget(w->tab_plan);
    w->tab_plan->plan_tree->select_uids({uids[0], uids[1]});
    w->tab_inv->inv_tree->select_uids({uids[2]});
    w.prompts->answers = {false};
    w->tab_plan->btn_start->click();
    QCOMPARE(w.prompts->default_no_questions,
             QStringList({qs(live_run_question(1, "us-east-1")) +
                          "\n\nMigrating 1 server selected on the Inventory tab: app-03"}));
    w->tab_inv->inv_tree->select_uids({});
    w.prompts->answers = {false};
    w->tab_plan->btn_start->click();
    QCOMPARE(w.prompts->default_no_questions.last(),
             qs(live_run_question(2, "us-east-1")) + "\n\nMigrating 2 servers selected on the Plan tab: app-01, app-02");
    QVERIFY(w->orchestrator == nullptr);
    QCOMPARE(endpoint_->counts().requests(), before);
  }

  // One server per method to COMPLETED, after two starts that must not run:
  // one with a changed region field, one whose question was answered No.
  void run_three_methods_to_completion() {
    Window w;
    QVERIFY(connect_live(w, *endpoint_));
    endpoint_->configure({{"mgn_sync_polls", 2}, {"import_polls", 2}, {"instance_pending_polls", 1}});
    QTemporaryDir dir;
    const QString image = dir.filePath("files-01.vmdk");
    {
      QFile file(image);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(256 * 1024, 'v'));
    }
    SourceServer mgn = server("erp-app-01", "192.168.10.11", MigrationMethod::MGN);
    SourceServer rebuild = server("legacy-web-01", "192.168.10.12", MigrationMethod::EC2);
    rebuild.run.edit().ami_id = "ami-0123456789abcdef0";
    SourceServer vmie = server("files-01", "192.168.10.13", MigrationMethod::VMIE);
    vmie.image_path = ss(image);
    for (const SourceServer& s : {mgn, rebuild, vmie}) w->add_server(s);
    w->tab_target->e_bucket->set(varnmoor::testing::LOOPBACK_BUCKET);

    // A region field changed since the test is refused before the question:
    // the resources would go to the tested region, not the one confirmed.
    const long before = endpoint_->counts().requests();
    w->tab_conn->e_region->set("eu-west-1");
    w.prompts->answers = {true};
    w->tab_plan->btn_start->click();
    QCOMPARE(w.prompts->texts(MessageKind::Error),
             QStringList({"The region field says eu-west-1 but the connection was tested in us-east-1. Test the "
                          "connection again in the region to migrate to."}));
    QVERIFY(w.prompts->default_no_questions.isEmpty());
    w->tab_conn->e_region->set("us-east-1");
    // Answering No to the live question builds nothing and calls nothing.
    w.prompts->answers = {true, false};
    w->tab_plan->btn_start->click();
    QCOMPARE(w.prompts->default_no_questions, QStringList({qs(live_run_question(3, "us-east-1"))}));
    QVERIFY(w->orchestrator == nullptr);
    QCOMPARE(endpoint_->counts().requests(), before);

    endpoint_->register_agents({"erp-app-01"}, 1);
    start_all(w);
    QVERIFY(w->orchestrator != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(log_text(*w).contains("SUCCESS Queued 3 server(s) for migration"), LONG_WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!w->orchestrator->running(), LONG_WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(log_text(*w).contains("Migration run complete in"), 5000);
    for (const SourceServer& s : w->servers) QVERIFY2(s.state == ServerState::COMPLETED, s.run->last_error.c_str());
    QCOMPARE(w->tab_mon->stat_labels["Migrated"]->text(), QStringLiteral("3"));
    QVERIFY(w->tab_plan->btn_start->isEnabled());
    QVERIFY(!w->tab_plan->btn_cancel->isEnabled());

    const Json state = endpoint_->control("state");
    const Json& instances = state["ec2"]["instances"];
    const auto launched_as_chosen = [&](const SourceServer& s) {
      if (s.run->target_instance_ids.empty()) return false;
      const Json instance = find_by_id(instances, s.run->target_instance_ids.back());
      return !instance.is_null() && instance["subnet"] == "subnet-0000000000000a001" && instance["key"] == "ops" &&
             s.run->target_private_ip == instance["private_ip"].get<std::string>();
    };
    const SourceServer& done_mgn = *w->servers.find(mgn.uid());
    QVERIFY(done_mgn.run->mgn_source_server_id.starts_with("s-"));
    QCOMPARE(done_mgn.run->mgn_job_ids.size(), std::size_t{2});  // test and cutover
    // MGN stages in the chosen subnet and group, and launches the cutover instance itself.
    const Json& replication = state["mgn"]["replication_templates"];
    QCOMPARE(replication.size(), std::size_t{1});
    QCOMPARE(replication[0]["stagingAreaSubnetId"].get<std::string>(), std::string("subnet-0000000000000a001"));
    QVERIFY(replication[0]["replicationServersSecurityGroupsIDs"] == Json::array({"sg-00000000000000001"}));
    const Json cutover = find_by_id(instances, done_mgn.run->target_instance_ids.back());
    QVERIFY(!cutover.is_null());
    QCOMPARE(cutover["private_ip"].get<std::string>(), done_mgn.run->target_private_ip);
    QVERIFY(cutover["tags"].dump().find(done_mgn.run->mgn_source_server_id) != std::string::npos);
    const SourceServer& done_rebuild = *w->servers.find(rebuild.uid());
    QVERIFY(launched_as_chosen(done_rebuild));
    QCOMPARE(find_by_id(instances, done_rebuild.run->target_instance_ids.back())["image"].get<std::string>(),
             rebuild.run->ami_id);
    const Json rebuilt = find_by_id(instances, done_rebuild.run->target_instance_ids.back());
    QVERIFY(rebuilt["groups"].size() == 1 && rebuilt["groups"][0] == "sg-00000000000000001");
    const SourceServer& done_vmie = *w->servers.find(vmie.uid());
    QVERIFY(done_vmie.run->import_task_id.starts_with("import-ami-"));
    QVERIFY(done_vmie.run->ami_id.starts_with("ami-"));
    QVERIFY(launched_as_chosen(done_vmie));
  }

  // "Validate plan" and a run's start read the account's vCPU quotas off the
  // window thread: while Service Quotas stalls its answer the window goes on, the
  // button is busy, and the result comes with the answer.
  void quota_reads_leave_the_window_free() {
    Window w;
    QVERIFY(connect_live(w, *endpoint_));
    endpoint_->configure({{"instance_pending_polls", 1}});
    SourceServer rebuild = server("web-quota-01", "192.168.30.11", MigrationMethod::EC2);
    rebuild.run.edit().ami_id = "ami-0123456789abcdef0";
    w->add_server(rebuild);
    const auto stalled = [this] { return endpoint_->counts().stalled; };
    const auto busy_cursor = [] {
      return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
    };

    endpoint_->stall_next("GetServiceQuota");
    w->tab_plan->btn_validate->click();
    QTRY_COMPARE_WITH_TIMEOUT(stalled(), 1L, LONG_WAIT_MS);  // back from the click while the read is stalled
    QVERIFY(!w->tab_plan->btn_validate->isEnabled());
    QVERIFY(busy_cursor());
    QVERIFY(w.prompts->messages.empty());
    endpoint_->release_stalled();
    QTRY_VERIFY_WITH_TIMEOUT(w->tab_plan->btn_validate->isEnabled(), LONG_WAIT_MS);
    // One report, when the answer came: the plan is valid, or, should the read's
    // few seconds have run out first on a slow machine, it says so.
    QCOMPARE(w.prompts->messages.size(), 1);
    QVERIFY(log_text(*w).contains("Plan is valid. Ready to migrate.") || log_text(*w).contains("quota"));
    QVERIFY(!busy_cursor());

    // The run's own provider reads the quotas again as the run starts.
    endpoint_->stall_next("GetServiceQuota");
    start_all(w);
    QTRY_COMPARE_WITH_TIMEOUT(stalled(), 1L, LONG_WAIT_MS);
    w->drain_events();  // a pump tick while the run starts leaves Start disabled
    QVERIFY(!w->tab_plan->btn_start->isEnabled());
    QVERIFY(busy_cursor());
    QVERIFY(!log_text(*w).contains("Queued"));
    w->tab_mon->on_start();  // a second start meanwhile is refused
    QCOMPARE(w.prompts->texts(MessageKind::Info).last(), QStringLiteral("A migration is already running."));
    endpoint_->release_stalled();
    QTRY_VERIFY_WITH_TIMEOUT(log_text(*w).contains("SUCCESS Queued 1 server(s) for migration"), LONG_WAIT_MS);
    QTRY_VERIFY2_WITH_TIMEOUT(log_text(*w).contains("Migration run complete in"), qPrintable(log_text(*w)), LONG_WAIT_MS);
    QVERIFY2(all_in(*w, ServerState::COMPLETED), qPrintable(log_text(*w)));
    QTRY_VERIFY_WITH_TIMEOUT(w->tab_plan->btn_start->isEnabled(), 5000);
    QVERIFY(!busy_cursor());
  }

  // The live "Validate plan" checks each server's launch against the account:
  // a subnet of its own that the account does not hold is named with its host.
  void live_validation_checks_each_servers_launch() {
    Window w;
    QVERIFY(connect_live(w, *endpoint_));
    SourceServer own = server("web-own-net-01", "192.168.30.21", MigrationMethod::MGN);
    own.target_subnet_id = "subnet-0000000000000dead";
    w->add_server(own);
    w->tab_plan->btn_validate->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->tab_plan->btn_validate->isEnabled(), LONG_WAIT_MS);
    QTRY_VERIFY2_WITH_TIMEOUT(
        log_text(*w).contains("web-own-net-01: subnet subnet-0000000000000dead does not exist in us-east-1"),
        qPrintable(log_text(*w)), LONG_WAIT_MS);
  }

  // Cancel all while three servers wait on AWS (an agent that never comes, a
  // replication that never finishes, an instance that never runs): each wait
  // ends "Cancelled" within one poll interval plus one call.
  void cancel_all_ends_every_wait() {
    Window w;
    QVERIFY(connect_live(w, *endpoint_));
    endpoint_->configure({{"mgn_sync_polls", 100000}, {"instance_pending_polls", 100000}});
    endpoint_->register_source_server("db-wait-02");
    w->add_server(server("agent-wait-01", "192.168.20.11", MigrationMethod::MGN));
    w->add_server(server("db-wait-02", "192.168.20.12", MigrationMethod::MGN));
    SourceServer rebuild = server("web-wait-03", "192.168.20.13", MigrationMethod::EC2);
    rebuild.run.edit().ami_id = "ami-0123456789abcdef0";
    w->add_server(rebuild);
    start_all(w);
    QVERIFY(w->orchestrator != nullptr);
    const auto waiting = [&w] {
      const auto state_of = [&w](const char* host, const char* ip) {
        return w->servers.find(std::string(host) + "|" + ip)->state;
      };
      return state_of("agent-wait-01", "192.168.20.11") == ServerState::AGENT_INSTALLING &&
             state_of("db-wait-02", "192.168.20.12") == ServerState::REPLICATING &&
             state_of("web-wait-03", "192.168.20.13") == ServerState::CUTTING_OVER;
    };
    QTRY_VERIFY_WITH_TIMEOUT(waiting(), LONG_WAIT_MS);
    // Each has polled at least once: the waits are under way, not starting.
    QTRY_VERIFY_WITH_TIMEOUT(endpoint_->counts().operation("DescribeInstances") >= 1, 5000);

    const auto polls = [this] {
      const auto counts = endpoint_->counts();
      return counts.operation("DescribeSourceServers") + counts.operation("DescribeInstances");
    };
    const long polls_before = polls();
    QElapsedTimer since_cancel;
    since_cancel.start();
    w.prompts->answers = {true};  // "Cancel N running migration(s)?"
    w->tab_plan->btn_cancel->click();
    QTRY_VERIFY_WITH_TIMEOUT(all_in(*w, ServerState::CANCELLED), POLL_MS + 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!w->orchestrator->running(), 3000);
    // At most the one call each wait had under way or began before it saw the stop.
    QVERIFY2(polls() - polls_before <= 3, qPrintable(QString::number(polls() - polls_before)));
    for (const SourceServer& s : w->servers) QCOMPARE(s.run->status_detail, std::string("cancelled by operator"));
    QCOMPARE(w->tab_mon->stat_labels["Queued"]->text(), QStringLiteral("3"));
    QVERIFY(w->tab_plan->btn_start->isEnabled());
    qInfo("all waits cancelled %lld ms after Cancel all", static_cast<long long>(since_cancel.elapsed()));
  }

  // A run keeps its records in the project's file as it goes: with the
  // rebuild's instance still pending, the file already names it. Cancelled, the
  // project opened in a new window says it was interrupted, and "Start
  // migration" resumes it to Migrated without launching a second instance.
  void interrupted_project_resumes_to_migrated() {
    QTemporaryDir dir;
    const QString project_file = dir.filePath("fleet.json");
    SourceServer rebuild = server("web-resume-01", "192.168.30.11", MigrationMethod::EC2);
    rebuild.run.edit().ami_id = "ami-0123456789abcdef0";
    {
      Window w;
      QVERIFY(connect_live(w, *endpoint_));
      endpoint_->configure({{"instance_pending_polls", 100000}});
      w->add_server(rebuild);
      w.prompts->files = {project_file};
      w->tab_mon->btn_save_project->click();
      start_all(w);
      QVERIFY(log_text(*w).contains("Run records are kept in " + project_file));
      const auto on_disk = [&] {
        const SourceServer saved = MigrationProject::load(ss(project_file)).servers.front();
        return saved.state == ServerState::CUTTING_OVER && saved.run->target_instance_ids.size() == 1;
      };
      QTRY_VERIFY_WITH_TIMEOUT(endpoint_->created("launches", "web-resume-01") == 1, LONG_WAIT_MS);
      QTRY_VERIFY_WITH_TIMEOUT(on_disk(), 5000);  // within a second of the answer
      w.prompts->answers = {true};  // "Cancel N running migration(s)?"
      w->tab_plan->btn_cancel->click();
      QTRY_VERIFY_WITH_TIMEOUT(!w->orchestrator->running(), LONG_WAIT_MS);
      QTRY_VERIFY_WITH_TIMEOUT(log_text(*w).contains("Run records saved to " + project_file), 5000);
    }
    QCOMPARE(MigrationProject::load(ss(project_file)).servers.front().state, ServerState::CANCELLED);

    Window w;
    QVERIFY(connect_live(w, *endpoint_));
    endpoint_->configure({{"instance_pending_polls", 1}});
    w.prompts->files = {project_file};
    w->tab_mon->btn_load_project->click();
    const QString note = QStringLiteral("1 server(s) of this project were interrupted");
    QVERIFY(log_text(*w).contains(note));
    QVERIFY(w->tab_mon->lbl_interrupted->text().startsWith(note));
    QCOMPARE(w->tab_mon->mon_tree->model->rowCount(), 1);

    start_all(w);
    QVERIFY2(w.prompts->questions.join("|").contains("1 interrupted server(s) will resume where they stopped."),
             qPrintable(w.prompts->questions.join("|")));
    QTRY_VERIFY_WITH_TIMEOUT(!w->orchestrator->running(), LONG_WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(log_text(*w).contains("Run records saved to " + project_file), 5000);
    QVERIFY2(!QFile::exists(project_file + ".journal"), "the run's end folds its journal into the project");
    const SourceServer done = *w->servers.find(rebuild.uid());
    QVERIFY2(done.state == ServerState::COMPLETED, qPrintable(log_text(*w)));
    QVERIFY(log_text(*w).contains("resuming at Cutover running"));
    QCOMPARE(endpoint_->created("launches", "web-resume-01"), 1L);
    QTRY_VERIFY_WITH_TIMEOUT(MigrationProject::load(ss(project_file)).servers.front().state == ServerState::COMPLETED,
                             5000);
  }

 private:
  std::unique_ptr<LoopbackEndpoint> endpoint_;
};

VARNMOOR_GUI_TEST_MAIN(LiveModeTest)
#include "live_mode_test.moc"
