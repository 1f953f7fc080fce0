// The inventory toolbar's "Live scan (SSH/WinRM)" action.
//
// The discovery dialog collects the hosts and login; a background thread runs
// the scan, whose workers only post to the window thread: each server found goes
// to InventoryTab::on_scan_result, each failed host and each start becomes a log
// line. The scan threads hold their own copies of the targets, password included.
#include <exception>

#include "app/migration_app.h"
#include "constants.h"
#include "dialogs/scan_dialog.h"
#include "tabs/inventory_tab.h"

namespace varnmoor::gui {

void InventoryTab::on_scan() {
  ScanDialog dialog(&app_, app_.prompts());
  app_.prompts().run_modal(dialog);
  if (dialog.targets.empty()) return;

  const std::size_t count = dialog.targets.size();
  app_.log(QStringLiteral("Scanning %1 host(s) with concurrency=%2...").arg(count).arg(dialog.concurrency));
  app_.set_connection(QStringLiteral("warn"), QStringLiteral("Scanning sources..."));
  app_.busy().begin(btn_scan);

  const Poster post = app_.poster();
  MigrationApp* app = &app_;
  ScanOptions options;
  options.concurrency = dialog.concurrency;
  options.timeout = dialog.timeout;
  options.on_progress = [post, app, this](const std::string& host, std::string_view status,
                                          const std::optional<SourceServer>& server,
                                          const std::optional<std::string>& error) {
    if (status == SCAN_OK && server) {
      post([this, found = *server] { on_scan_result(found); });
    } else if (status == SCAN_ERROR) {
      const QString line = QStringLiteral("scan ") + qs(host) + QStringLiteral(" failed: ") + qs(error.value_or(""));
      post([app, line] { app->log(line, LogLevel::ERROR); });
    } else {
      const QString line = QStringLiteral("scan ") + qs(host) + QStringLiteral(": connecting");
      post([app, line] { app->log(line, LogLevel::DEBUG); });
    }
  };
  run_in_background([targets = std::move(dialog.targets), options = std::move(options), post, app, count] {
    QString line;
    LogLevel level = LogLevel::SUCCESS;
    try {
      const std::vector<SourceServer> found = scan_targets(targets, options);
      line = QStringLiteral("Discovery finished: %1 of %2 hosts reachable").arg(found.size()).arg(count);
    } catch (const std::exception& failure) {
      line = QStringLiteral("Discovery failed: ") + QString::fromUtf8(failure.what());
      level = LogLevel::ERROR;
    }
    post([app, line, level] {
      app->busy().end(app->tab_inv->btn_scan);
      app->log(line, level);
    });
  });
}

}  // namespace varnmoor::gui
