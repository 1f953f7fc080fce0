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
#include "selftest.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"

using namespace varnmoor;
using namespace varnmoor::gui;

namespace {

// Events are pumped before the grab so that pending layout and painting are done. A failed write
// is printed and returned rather than ending the program, so the caller can go on to the next
// picture.
bool save(QWidget& widget, const QDir& folder, const QString& name) {
  pump(0.4);
  const QString path = folder.filePath(name + QStringLiteral(".png"));
  const bool ok = widget.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

// Shows `dialog` without a modal loop, renders it, closes it.
bool shoot_dialog(QDialog& dialog, const QDir& folder, const QString& name) {
  // show() returns at once, where exec() would block here until somebody closed the dialog.
  dialog.show();
  const bool ok = save(dialog, folder, name);
  dialog.close();
  return ok;
}

}  // namespace

// The steps build on each other: the sample fleet, then the connection, then the run, then the
// pictures that need their results. A picture that fails to save clears ok, which becomes exit
// status 1.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
  QDir().mkpath(folder.path());

  MigrationApp app;
  app.show();
  app.tab_inv->on_load_sample();
  app.tab_conn->on_test_connection();
  // The provider alone is not enough: the VPC list also has to be filled before the target tab is
  // used.
  pump(15, [&app] { return app.provider && app.tab_target->cmb_vpc->count() > 0; });
  app.tab_target->e_bucket->set(QStringLiteral("migration-images"));
  for (SourceServer& server : app.servers) {
    // VMIE works from an exported disk image, so these servers get a path made from their name:
    // host "web" becomes /exports/web.ova.
    if (server.method == MigrationMethod::VMIE) server.image_path = "/exports/" + server.hostname + ".ova";
  }
  app.tab_plan->cmb_speed->setCurrentText(QStringLiteral("60x"));
  app.tab_plan->cmb_fail->setCurrentText(QStringLiteral("10%"));
  // With no row selected in either table, the start covers the whole fleet and asks for
  // confirmation first.
  app.tab_inv->inv_tree->select_uids({});
  app.tab_plan->plan_tree->select_uids({});
  // Answer the "migrate all?" question of the start: yes.
  struct Yes : Prompter {
    bool ask_yes_no(QWidget*, const QString&) override { return true; }
  };
  // Installed before the start, because a real question box would wait for a person.
  app.set_prompter(std::make_unique<Yes>());
  app.tab_mon->on_start();
  bool ok = true;
  // Mid-run: some servers done, some in flight.
  const auto label = [&app](const char* tile) { return app.tab_mon->stat_labels[QString::fromLatin1(tile)]->text().toInt(); };
  // Two migrated, one failed and two running satisfy this: 2 + 1 finished is at least 3, and 2 are
  // in flight.
  pump(240, [&] { return label("Migrated") + label("Failed") >= 3 && label("Running") >= 2; });
  ok &= save(app, folder, QStringLiteral("5-monitor-running"));
  // The pictures of the tabs below show a finished run, so the orchestrator has to stop first.
  pump(240, [&app] { return app.orchestrator && !app.orchestrator->running(); });
  app.set_prompter(std::make_unique<Prompter>());

  // Indexed by tab position, so the entries must match the notebook's tabs in number and order.
  // Adding a tab needs a name here.
  const char* names[] = {"1-connection", "2-inventory", "3-target", "4-plan", "5-monitor"};
  for (int i = 0; i < app.nb->count(); ++i) {
    app.nb->setCurrentIndex(i);
    // &= does not short-circuit, so later pictures are still rendered after one has failed.
    ok &= save(app, folder, QString::fromLatin1(names[i]));
  }
  // The smallest window the operator can make: nothing may be cut off.
  app.resize(app.minimumSize());
  for (int i = 0; i < app.nb->count(); ++i) {
    app.nb->setCurrentIndex(i);
    // The prefix keeps these files from overwriting the full-size set.
    ok &= save(app, folder, QStringLiteral("minimum-") + QString::fromLatin1(names[i]));
  }
  app.resize(1360, 860);
  app.nb->setCurrentIndex(0);

  // Declared before the dialogs that are given it, so it outlives them.
  Prompter prompts;
  // front() needs a server in the inventory, which the sample load provides.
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
  // The viewer lives on the heap, unlike the other dialogs, and is not touched again once
  // shoot_dialog() has closed it.
  ok &= shoot_dialog(*viewer, folder, QStringLiteral("dialog-text-viewer"));
  ScanDialog scan(&app, prompts);
  ok &= shoot_dialog(scan, folder, QStringLiteral("dialog-scan"));
  return ok ? 0 : 1;
}
