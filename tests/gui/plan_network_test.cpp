// The Plan tab's "Set network" and the server dialog's launch network: the
// subnet and security groups the selected servers launch into.
#include <QTest>

#include "dialogs/network_dialog.h"
#include "dialogs/server_dialog.h"
#include "gui_test_support.h"
#include "tabs/inventory_tab.h"
#include "tabs/plan_tab.h"
#include "widgets/scrolled_tree.h"

using namespace varnmoor;
using namespace varnmoor::gui;
using namespace varnmoor::gui::testing;

// Plays an operator in the real window and checks what the servers' records hold afterwards. Each
// test queues a callback in the prompter before the click or call that opens a form; the callback
// then fills the open form and presses its button. The queued callback must match the form that
// opens next, because the cast to the form's type is unchecked.
class PlanNetworkTest : public QObject {
  Q_OBJECT

 private slots:
  void set_network_applies_to_the_selected_rows_only() {
    Window w;
    load_sample(*w);
    // A copy taken before any change, so it serves only for uids; results are read from fresh
    // lookups in w->servers.
    const std::vector<SourceServer> all = w->servers.values();
    QVERIFY(all.size() >= 3);
    w->tab_plan->plan_tree->select_uids({qs(all[0].uid()), qs(all[1].uid())});

    // A subnet that is no subnet id is refused and the form stays open; then the operator mends it.
    w.prompts->dialogs.push_back([](QDialog& dialog) {
      auto& form = static_cast<NetworkDialog&>(dialog);
      form.fields->f_subnet->set("vpc-0a1b2c3d4e5f60001");
      form.btn_ok->click();
      // The refused click must leave no accepted fields, so the same form can take the corrected
      // values and a second click.
      QVERIFY(!form.accepted_fields);
      form.fields->f_subnet->set("subnet-0aaaa000000000002");
      form.fields->f_groups->set("sg-0a1b2c3d4e5f60002; sg-0a1b2c3d4e5f60001;");
      form.btn_ok->click();
    });
    w->tab_plan->btn_set_network->click();

    // Exactly one warning: the corrected entry raised none of its own.
    QCOMPARE(w.prompts->texts(MessageKind::Warning),
             QStringList({"A subnet id begins with \"subnet-\": vpc-0a1b2c3d4e5f60001"}));
    for (int n = 0; n < 2; ++n) {
      const SourceServer* server = w->servers.find(all[n].uid());
      QCOMPARE(qs(server->target_subnet_id), QStringLiteral("subnet-0aaaa000000000002"));
      // Ids are kept in the order typed, and the trailing semicolon adds no empty third id.
      QCOMPARE(server->target_security_group_ids,
               (std::vector<std::string>{"sg-0a1b2c3d4e5f60002", "sg-0a1b2c3d4e5f60001"}));
    }
    const SourceServer* other = w->servers.find(all[2].uid());
    QVERIFY(other->target_subnet_id.empty());
    QVERIFY(other->target_security_group_ids.empty());
    QVERIFY(log_text(*w).contains("Set the launch network of 2 server(s): subnet subnet-0aaaa000000000002"));

    // Emptied again: the servers go back to the project's target.
    w->tab_plan->plan_tree->select_uids({qs(all[0].uid())});
    w.prompts->dialogs.push_back([](QDialog& dialog) {
      auto& form = static_cast<NetworkDialog&>(dialog);
      QCOMPARE(form.fields->f_subnet->get(), QStringLiteral("subnet-0aaaa000000000002"));  // what it holds now
      form.fields->f_subnet->set("");
      form.fields->f_groups->set("");
      form.btn_ok->click();
    });
    w->tab_plan->btn_set_network->click();
    QVERIFY(w->servers.find(all[0].uid())->target_subnet_id.empty());
    QVERIFY(w->servers.find(all[0].uid())->target_security_group_ids.empty());
    QCOMPARE(w.prompts->unscripted, 0);
  }

  void server_dialog_shows_and_keeps_the_servers_network() {
    Window w;
    load_sample(*w);
    // The uid is held as its own string because the record is looked up again after the edit,
    // which may have replaced it.
    const std::string uid = w->servers.values().front().uid();
    SourceServer* server = w->servers.find(uid);
    server->target_subnet_id = "subnet-0aaaa000000000002";
    server->target_security_group_ids = {"sg-0a1b2c3d4e5f60002"};
    w->refresh_tables();
    w->tab_inv->inv_tree->select_uids({qs(uid)});
    QString shown_groups;
    w.prompts->dialogs.push_back([&shown_groups](QDialog& dialog) {
      auto& form = static_cast<ServerDialog&>(dialog);
      // Read before the set below, so it captures what the dialog was opened with. The variable is
      // captured by reference and is compared once on_edit_server has returned.
      shown_groups = form.f_network->f_groups->get();
      form.f_network->f_groups->set("sg-0a1b2c3d4e5f60002;sg-0a1b2c3d4e5f60003");
      form.btn_save->click();
    });
    w->tab_inv->on_edit_server();
    QCOMPARE(shown_groups, QStringLiteral("sg-0a1b2c3d4e5f60002"));
    const SourceServer* edited = w->servers.find(uid);
    QVERIFY(edited);
    // The dialog's subnet was never touched, so saving must carry it through unchanged.
    QCOMPARE(qs(edited->target_subnet_id), QStringLiteral("subnet-0aaaa000000000002"));
    QCOMPARE(edited->target_security_group_ids,
             (std::vector<std::string>{"sg-0a1b2c3d4e5f60002", "sg-0a1b2c3d4e5f60003"}));
  }
};

VARNMOOR_GUI_TEST_MAIN(PlanNetworkTest)
#include "plan_network_test.moc"
