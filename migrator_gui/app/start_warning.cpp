#include "app/start_warning.h"

#include <algorithm>

namespace varnmoor::gui {

QString simulated_refusal_question(const std::vector<SourceServer>& run, const Credentials& credentials) {
  if (credentials.has_static_keys()) return {};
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

}  // namespace varnmoor::gui
