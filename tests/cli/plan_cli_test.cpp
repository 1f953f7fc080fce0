// varnmoor-cli plan: the sync-time estimate and wave schedule as an operator reads them.
#include <string>

#include "cli_fixture.h"
#include "models/project.h"

namespace varnmoor::cli_test {
namespace {

// Builds a server with one disk. When used_gb stays 0 the plan counts the whole disk: db-01 below
// counts 250 of its 1,000 GB, app-01 its full 100 GB.
SourceServer server(const std::string& name, int wave, int priority, double size_gb, double used_gb = 0) {
  // The address depends on the wave alone, so servers of one wave share it and only the host name
  // tells them apart.
  SourceServer s{.hostname = name, .ip_address = "10.1.0." + std::to_string(wave)};
  s.wave = wave;
  s.priority = priority;
  s.disks = {DiskSpec{.name = "disk-0", .size_gb = size_gb, .used_gb = used_gb}};
  return s;
}

class PlanCommand : public CliTest {
 protected:
  // Two waves; the throttle of `throttle_mbps` on the target.
  void write_project(int throttle_mbps) const {
    MigrationProject project;
    project.target.bandwidth_throttling_mbps = throttle_mbps;
    // The two app servers tie on priority and size, and the slot test expects app-02, listed
    // second, to be the one that waits.
    project.servers = {server("db-01", 1, 1, 1000, 250), server("app-01", 1, 2, 100), server("app-02", 1, 2, 100),
                       server("late-01", 2, 1, 50)};
    write("plan.json", project.to_text());
  }
};

TEST_F(PlanCommand, PrintsEachWavesServersInSlotsAndItsTotal) {
  // A throttle of 0 sets no limit, so the uplink given on the command line is the rate of
  // replication too.
  write_project(0);
  const CliResult result = cli({"plan", "plan.json", "--uplink-mbps", "500", "--concurrency", "2"});
  ASSERT_EQ(result.status, 0) << result.err;
  // 250 GB used at 500 Mbit/s: 4,000 s; 100 GB: 1,600 s. app-02 waits for slot 2.
  EXPECT_NE(result.out.find("Sync-time estimate: 4 server(s) in 2 wave(s), 500 GB, concurrency 2\n"
                            "MGN replication and image uploads at 500 Mbit/s (uplink"),
            std::string::npos)
      << result.out;
  // Slot 1 holds db-01 for 4,000 s, slot 2 the two app servers in turn for 3,200 s. The wave lasts
  // as long as its longest slot, 1 h 6 min 40 s, shown to the nearest minute.
  EXPECT_NE(result.out.find("Wave 1: 3 server(s), 450 GB, 1h 7m\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  db-01   MGN           250     500     1  0s        1h 7m     1h 7m\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("  app-02  MGN           100     500     2  26m 40s   26m 40s   53m 20s\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Wave 2: 1 server(s), 50 GB, 13m 20s\n"), std::string::npos) << result.out;
  // Wave 2 starts when wave 1 has ended: 4,000 s + 800 s = 4,800 s.
  EXPECT_NE(result.out.find("All waves one after another: 1h 20m\n"), std::string::npos) << result.out;
}

TEST_F(PlanCommand, TheTargetsThrottleSetsTheReplicationRate) {
  write_project(100);
  const CliResult result = cli({"plan", "plan.json"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The throttle applies to replication only; image uploads keep the uplink, which is 1,000 Mbit/s
  // when no option sets it.
  EXPECT_NE(result.out.find("MGN replication at 100 Mbit/s (the target's bandwidth throttle); image uploads at "
                            "1,000 Mbit/s (uplink)"),
            std::string::npos)
      << result.out;
  // 250 GB at 100 Mbit/s: 20,000 s, the longest of wave 1 at the default concurrency of 3.
  EXPECT_NE(result.out.find("Wave 1: 3 server(s), 450 GB, 5h 33m\n"), std::string::npos) << result.out;
}

TEST_F(PlanCommand, TheSampleFleetHasEveryServerInItsWave) {
  ASSERT_EQ(cli({"sample", "fleet.csv"}).status, 0);
  ASSERT_EQ(cli({"import", "fleet.csv", "-o", "fleet.json"}).status, 0);
  const CliResult result = cli({"plan", "fleet.json"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Each text stops before the size and the time, so a change of the sample's disks does not break
  // this test, but a server moved to another wave does.
  for (const char* wave : {"Wave 1: 3 server(s)", "Wave 2: 3 server(s)", "Wave 3: 2 server(s)", "Wave 4: 1 server(s)",
                           "Wave 5: 1 server(s)"}) {
    EXPECT_NE(result.out.find(wave), std::string::npos) << wave;
  }
  // The rebuild moves no data and so has no rate.
  EXPECT_NE(result.out.find("legacy-aix-01  EC2             0       -     1  0s"), std::string::npos) << result.out;
}

TEST_F(PlanCommand, RefusesBadNumbersAndMissingProjects) {
  // The project has to exist, or the three cases with a bad number could be refused for the
  // missing file instead.
  write_project(0);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"plan", "plan.json", "--uplink-mbps", "0"}, "--uplink-mbps"},
      {{"plan", "plan.json", "--uplink-mbps", "fast"}, "--uplink-mbps"},
      {{"plan", "plan.json", "--concurrency", "0"}, "--concurrency"},
      {{"plan", "absent.json"}, "absent.json"},
  };
  for (const auto& c : cases) {
    const CliResult result = cli(c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // A refused command prints nothing to standard output, so a script reading it never takes half
    // a plan for a whole one.
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
}

}  // namespace
}  // namespace varnmoor::cli_test
