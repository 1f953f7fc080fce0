// gui_screenshots <folder>: renders every tab and each dialog of the real window
// to PNG files, with the sample fleet loaded, a simulated connection and a
// finished simulated run, so a person can look at them. Run it under Xvfb
// (scripts/screenshots) or any display.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/migration_app.h"
#include "constants.h"
#include "dialogs/combo_dialog.h"
#include "dialogs/scan_dialog.h"
#include "dialogs/server_dialog.h"
#include "dialogs/simple_input_dialog.h"
#include "dialogs/text_viewer.h"
#include "inventory/inventory_csv.h"
#include "selftest.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"

using namespace varnmoor;
using namespace varnmoor::gui;

namespace {

// Drives a sample session and writes PNG pictures of it along the way. main loads the sample
// servers, connects, runs a migration and shoots the window during and after it, then the tabs at
// two sizes, the dialogs, and a second window holding a large made-up fleet. The order matters:
// the run builds on the connection, and the later shots show what it left. Each picture goes
// through save, whose result is folded into one flag, so a failed write does not stop the
// remaining shots but makes the exit code 1.
bool save(QWidget& widget, const QDir& folder, const QString& name) {
  // Gives the widget time to lay out and paint after the caller's last change, before it is
  // grabbed.
  pump(0.4);
  const QString path = folder.filePath(name + QStringLiteral(".png"));
  const bool ok = widget.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

// Shows `dialog` without a modal loop, renders it, closes it.
bool shoot_dialog(QDialog& dialog, const QDir& folder, const QString& name) {
  dialog.show();
  const bool ok = save(dialog, folder, name);
  dialog.close();
  return ok;
}

// The Monitor tab over 10,000 servers made from the sample fleet, part way
// through their runs, filtered to the failed web servers.
bool shoot_fleet(const QDir& folder) {
  const auto sample = inventory::import_csv(std::string(inventory::SAMPLE_CSV), true).servers;
  const ServerState states[] = {ServerState::COMPLETED, ServerState::COMPLETED, ServerState::COMPLETED,
                                ServerState::REPLICATING, ServerState::PLANNED, ServerState::FAILED,
                                ServerState::COMPLETED, ServerState::TESTING, ServerState::PLANNED,
                                ServerState::TEST_FAILED, ServerState::COMPLETED, ServerState::PLANNED};
  MigrationApp fleet;
  fleet.resize(1360, 860);
  fleet.show();
  std::vector<SourceServer> servers;
  for (int i = 0; i < 10000; ++i) {
    // The remainder repeats the sample rows and the quotient numbers the repeats: with ten rows, i
    // = 11 takes row 1 and the suffix "-1".
    SourceServer server = sample[static_cast<std::size_t>(i) % sample.size()];
    server.hostname += "-" + std::to_string(i / static_cast<int>(sample.size()));
    // Splitting i by 256 keeps both octets in range and each address distinct: i = 9999 gives
    // 10.20.39.15.
    server.ip_address = "10.20." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    server.target_instance_type = "m6i.large";
    // 7 shares no factor with the 12 entries, so any 12 servers in a row get each entry once, in
    // mixed order. For i = 11, 77 % 12 = 5, which is FAILED.
    server.state = states[static_cast<std::size_t>(i * 7) % std::size(states)];
    server.progress = server.state == ServerState::COMPLETED ? 100.0 : (server.state == ServerState::PLANNED ? 0 : 40);
    if (server.state == ServerState::FAILED) server.run.edit().last_error = "[InvalidParameterValue] the subnet has no free addresses";
    if (server.state == ServerState::TEST_FAILED) server.run.edit().status_detail = "Test instance failed its status checks";
    servers.push_back(std::move(server));
  }
  // The records go into the window's store as copies; the vector stays intact for the Monitor
  // calls below.
  for (const SourceServer& server : servers) fleet.servers.put(server);
  fleet.refresh_tables();
  // No run is started in this window, so the Monitor tab is handed the batch and then each row's
  // state directly.
  fleet.tab_mon->refresh_monitor(servers);
  for (const SourceServer& server : servers) fleet.tab_mon->update_monitor_row(server);
  fleet.tab_mon->update_stats();
  fleet.nb->setCurrentWidget(fleet.tab_mon);
  // The state and the text filter are both set, which narrows the table to failed servers matching
  // "web".
  fleet.tab_mon->mon_filter->show_state(QStringLiteral("Failed"));
  fleet.tab_mon->mon_filter->e_filter->setText(QStringLiteral("web"));
  fleet.tab_mon->splitter->setSizes({420, 260});
  fleet.log(QStringLiteral("Loaded project 'datacenter-east' with 10000 server(s)"), LogLevel::SUCCESS);
  return save(fleet, folder, QStringLiteral("5-monitor-fleet-filtered"));
}

}  // namespace

int main(int argc, char** argv) {
  // Qt needs the application object before any widget is created.
  QApplication application(argc, argv);
  const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
  QDir().mkpath(folder.path());

  MigrationApp app;
  app.show();
  app.tab_inv->on_load_sample();
  app.tab_conn->on_test_connection();
  // The wait ends early once there is a provider and at least one VPC is listed; the steps below
  // build on that connection.
  pump(15, [&app] { return app.provider && app.tab_target->cmb_vpc->count() > 0; });
  app.tab_target->e_bucket->set(QStringLiteral("migration-images"));
  for (SourceServer& server : app.servers) {
    // Gives each VMIE server an image path made from its host name, so a host "a" gets
    // /exports/a.ova. The loop variable is a reference, so the stored record itself changes.
    if (server.method == MigrationMethod::VMIE) server.image_path = "/exports/" + server.hostname + ".ova";
  }
  app.tab_plan->cmb_speed->setCurrentText(QStringLiteral("60x"));
  app.tab_plan->cmb_fail->setCurrentText(QStringLiteral("10%"));
  // With nothing selected on either tab, the start covers the whole inventory and asks first.
  app.tab_inv->inv_tree->select_uids({});
  app.tab_plan->plan_tree->select_uids({});
  // Answer the "migrate all?" question of the start: yes.
  struct Yes : Prompter {
    bool ask_yes_no(QWidget*, const QString&) override { return true; }
  };
  // Must be in place before on_start, which asks its question through the window's prompter.
  app.set_prompter(std::make_unique<Yes>());
  app.tab_mon->on_start();
  bool ok = true;
  // Mid-run: some servers done, some in flight.
  const auto label = [&app](const char* tile) { return app.tab_mon->stat_labels[QString::fromLatin1(tile)]->text().toInt(); };
  // Two migrated, one failed and two running is enough, for example. Requiring two in flight keeps
  // the picture from showing a run that is nearly over.
  pump(240, [&] { return label("Migrated") + label("Failed") >= 3 && label("Running") >= 2; });
  ok &= save(app, folder, QStringLiteral("5-monitor-running"));
  // Waits for the run to end, so the tab pictures below show its final states.
  pump(240, [&app] { return app.orchestrator && !app.orchestrator->running(); });
  app.set_prompter(std::make_unique<Prompter>());

  // Indexed by tab position in both loops below, so the names must follow the tab order and there
  // must be one for every tab.
  const char* names[] = {"1-connection", "2-inventory", "3-target", "4-plan", "5-monitor"};
  for (int i = 0; i < app.nb->count(); ++i) {
    app.nb->setCurrentIndex(i);
    ok &= save(app, folder, QString::fromLatin1(names[i]));
  }
  // The smallest window the operator can make: nothing may be cut off.
  app.resize(app.minimumSize());
  for (int i = 0; i < app.nb->count(); ++i) {
    app.nb->setCurrentIndex(i);
    ok &= save(app, folder, QStringLiteral("minimum-") + QString::fromLatin1(names[i]));
  }
  app.resize(1360, 860);
  app.nb->setCurrentIndex(0);

  // Declared ahead of the dialogs that are given it, so it is destroyed after them.
  Prompter prompts;
  // front() needs a non-empty inventory, which the sample load above provides.
  ServerDialog server(&app, prompts, QStringLiteral("Edit source server"), app.servers.values().front());
  ok &= shoot_dialog(server, folder, QStringLiteral("dialog-server"));
  SimpleInputDialog input(&app, QStringLiteral("Create security group"),
                          {{QStringLiteral("Name"), QStringLiteral("migrated-servers-sg")},
                           {QStringLiteral("Description"), QStringLiteral("Servers migrated from on-premises")},
                           {QStringLiteral("Inbound ports (comma separated)"), QStringLiteral("22,3389,443")},
                           {QStringLiteral("Source CIDR"), QStringLiteral("10.0.0.0/8")}});
  ok &= shoot_dialog(input, folder, QStringLiteral("dialog-input"));
  ComboDialog combo(&app, QStringLiteral("Set migration method"), QStringLiteral("Method"), {"MGN", "VMIE", "EC2"},
                    QStringLiteral("MGN"));
  ok &= shoot_dialog(combo, folder, QStringLiteral("dialog-combo"));
  auto* viewer = new TextViewer(&app, QStringLiteral("MGN replication agent install commands"),
                                qs(app.provider_or_simulated()->agent_install_command(app.servers.values().front(),
                                                                                      "us-east-1")));
  ok &= shoot_dialog(*viewer, folder, QStringLiteral("dialog-text-viewer"));
  ScanDialog scan(&app, prompts);
  ok &= shoot_dialog(scan, folder, QStringLiteral("dialog-scan"));
  // Comes last and builds its own window, so the made-up fleet does not mix with the servers shown
  // in the earlier pictures.
  ok &= shoot_fleet(folder);
  return ok ? 0 : 1;
}
