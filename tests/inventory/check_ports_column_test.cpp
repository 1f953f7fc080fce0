// The check_ports column: the ports a launched instance must answer on, read
// from an inventory and kept by the project file.
#include <gtest/gtest.h>

#include "inventory/inventory_csv.h"
#include "models/source_server.h"

namespace varnmoor::inventory {
namespace {

TEST(CheckPortsColumn, ReadsPortsAndLeavesOutWhatIsNoPortWithAWarning) {
  struct Case {
    const char* field;
    std::vector<int> ports;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"", {}, 0},
      {"22;443", {22, 443}, 0},
      {"\"443, 8443 22\"", {443, 8443, 22}, 0},
      {"22;22;443", {22, 443}, 0},
      {"22;ssh;70000;0;-1;443", {22, 443}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string text = std::string("hostname,ip_address,check_ports\nweb01,10.0.0.1,") + c.field + "\n";
    const ImportResult result = import_csv(text, /*is_text=*/true);
    ASSERT_EQ(result.servers.size(), 1u);
    EXPECT_EQ(result.servers[0].check_ports, c.ports);
    std::size_t about_ports = 0;
    for (const auto& warning : result.warnings) {
      if (warning.find("check_ports") != std::string::npos) {
        EXPECT_TRUE(warning.starts_with("line 2: ")) << warning;
        ++about_ports;
      }
    }
    EXPECT_EQ(about_ports, c.warnings);
  }
}

TEST(CheckPortsColumn, TheProjectFileKeepsThePortsAndThePassedChecks) {
  SourceServer server;
  server.hostname = "web01";
  server.check_ports = {22, 443};
  server.run.edit().launch_checks = {"test instance i-1: status checks 2/2 passed"};
  const Json map = server.to_dict();
  EXPECT_EQ(SourceServer::from_dict(map), server);
  // A record without them writes neither key, as before.
  EXPECT_FALSE(SourceServer{.hostname = "plain"}.to_dict().contains("check_ports"));
  EXPECT_FALSE(SourceServer{.hostname = "plain"}.to_dict().contains("launch_checks"));
  // Hostile values are dropped, not narrowed.
  Json hostile = map;
  hostile["check_ports"] = Json::array({22, 70000, -5, "443", 1e30, 8080});
  EXPECT_EQ(SourceServer::from_dict(hostile).check_ports, (std::vector<int>{22, 8080}));
}

}  // namespace
}  // namespace varnmoor::inventory
