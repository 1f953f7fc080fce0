/*
 * Warns before a simulated start that some servers would be refused for want of credentials. One
 * function decides whether there is a question and words it; the other asks it and either lets the
 * start go on or switches to the connection test.
 */
#include "app/start_warning.h"

#include <algorithm>

#include "app/migration_app.h"
#include "tabs/connection_tab.h"

namespace varnmoor::gui {

QString simulated_refusal_question(const std::vector<SourceServer>& run, const Credentials& credentials) {
  if (credentials.has_static_keys()) return {};
  // Only these two methods count: three VMIE servers and one using another method give "3 of the
  // 4".
  const auto refused = std::count_if(run.begin(), run.end(), [](const SourceServer& server) {
    return server.method == MigrationMethod::VMIE || server.method == MigrationMethod::EC2;
  });
  if (refused == 0) return {};
  return QString::number(refused) + QStringLiteral(" of the ") + QString::number(run.size()) +
         QStringLiteral(" server(s) use VM Import/Export or a rebuild, and no connection test has succeeded yet: "
                        "without credentials the simulated account refuses them ([InvalidClientTokenId] missing AWS "
                        "credentials), so they would fail.\n\nRun \"Test connection\" first? (No starts the run as it "
                        "is.)");
}

bool confirm_simulated_start(MigrationApp& app, const std::vector<SourceServer>& run) {
  if (!app.simulated_mode()) return true;
  const QString question = simulated_refusal_question(run, app.credentials);
  // With no question no box opens, and a "no" also lets the run start.
  if (question.isEmpty() || !app.prompts().ask_yes_no(&app, question)) return true;
  app.nb->setCurrentWidget(app.tab_conn);
  app.tab_conn->on_test_connection();
  // The start is dropped even if the test succeeds, so the operator has to start again.
  return false;
}

}  // namespace varnmoor::gui
