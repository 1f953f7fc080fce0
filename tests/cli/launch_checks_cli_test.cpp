// A live run checks every launched instance before it counts it, against the
// loopback endpoint over HTTPS: status checks through DescribeInstanceStatus,
// and port checks that connect only to 127.0.0.1 (the endpoint gives every
// instance that address for these tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cli_process.h"
#include "live_cli_fixture.h"
#include "models/project.h"
#include "support/loopback_ports.h"

namespace varnmoor::cli_test {
namespace {

using testing::LoopbackPort;

constexpr const char* CHECKED_HOST = "web-lb-01";
constexpr const char* IMPAIRED_HOST = "web-app-01";
constexpr const char* THIRD_HOST = "web-app-02";
// One test requires this text exactly once and another requires its absence, so a change of the
// CLI's wording that is not made here too would leave the absence check passing for nothing.
constexpr const char* UNREACHABLE = "No check port of any launched instance answered this machine";

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Both ends must match on the same line. What lies between is left open, because the instance id
// there is not known beforehand.
bool has_line(const std::vector<std::string>& lines, const std::string& start, const std::string& end) {
  for (const auto& line : lines) {
    if (line.starts_with(start) && line.ends_with(end)) return true;
  }
  return false;
}

class LaunchChecksCliTest : public LiveCliTest {
 protected:
  // The sample fleet with the check ports given per host, the agents of
  // those hosts registering at once.
  void prepare(const std::map<std::string, std::vector<int>>& ports_by_host) {
    prepare_live_project("plan.json", 1 << 20);
    MigrationProject project = MigrationProject::load(at("plan.json"));
    std::vector<std::string> hosts;
    for (auto& server : project.servers) {
      // A host mapped to an empty list still counts as named: its ports are cleared and its agent
      // registers. Hosts missing from the map keep the ports they had and are not registered here.
      const auto ports = ports_by_host.find(server.hostname);
      if (ports == ports_by_host.end()) continue;
      server.check_ports = ports->second;
      hosts.push_back(server.hostname);
    }
    project.save(at("plan.json"));
    endpoint_.register_agents(hosts, 0);
  }

  CliResult run(const std::vector<std::string>& hosts, std::vector<std::string> extra) {
    std::string only;
    // Builds the comma-separated value of --only, such as "web-lb-01,web-app-01". The rest of the
    // sample fleet stays in the plan but is not selected for the run.
    for (const auto& host : hosts) only += (only.empty() ? "" : ",") + host;
    // Three at once is enough for the largest host list used here, so no selected server has to
    // wait for another's slot.
    std::vector<std::string> args = {"run", "plan.json", "--live", "--yes", "--poll-interval", "1",
                                     "--concurrency", "3", "--only", only};
    args.insert(args.end(), extra.begin(), extra.end());
    return cli(live(args));
  }

  // The state of an instance the account holds; "absent" for one it does not.
  std::string instance_state(const std::string& instance_id) const {
    const Json state = endpoint_.control("state");
    for (const Json& instance : state["ec2"]["instances"]) {
      if (instance["id"] == instance_id) return instance["state"].get<std::string>();
    }
    return "absent";
  }
};

TEST_F(LaunchChecksCliTest, ImpairedTestInstanceEndsTestFailedKeptAndNeverCutOver) {
  prepare({{CHECKED_HOST, {}}, {IMPAIRED_HOST, {}}});
  // Only the instance check is impaired while the system check stays ok, so a pass on one of the
  // two must not be enough.
  endpoint_.control("ec2/instance-status", {{"hostname", IMPAIRED_HOST}, {"system", "ok"}, {"instance", "impaired"}});
  // The others pass at the first read that names them, well within the time-out.
  endpoint_.configure({{"status_initializing_polls", 0}});

  const CliResult result = run({CHECKED_HOST, IMPAIRED_HOST}, {"--check-timeout", "10"});  // room for a slow machine's first read
  EXPECT_NE(result.status, 0) << "a server whose test failed is no migrated server";
  const auto servers = by_host(MigrationProject::load(at("plan.json")));
  // Fatal, since the at() calls below would throw for a host missing from the plan.
  ASSERT_TRUE(servers.count(IMPAIRED_HOST) && servers.count(CHECKED_HOST));

  const SourceServer& impaired = servers.at(IMPAIRED_HOST);
  EXPECT_EQ(impaired.state, ServerState::TEST_FAILED) << impaired.run->status_detail;
  // Fatal, since front() on an empty list is undefined. The id is read from the record because the
  // exact error text below contains it.
  ASSERT_EQ(impaired.run->target_instance_ids.size(), 1u);
  const std::string test_instance = impaired.run->target_instance_ids.front();
  EXPECT_EQ(impaired.run->last_error,
            "[CheckFailed] test instance " + test_instance + ": instance status impaired after 10 s");
  EXPECT_NE(impaired.run->status_detail.find("test instance " + test_instance + " kept for inspection"),
            std::string::npos)
      << impaired.run->status_detail;
  EXPECT_EQ(impaired.run->mgn_job_ids.size(), 1u) << "the test launch only";
  EXPECT_EQ(instance_state(test_instance), "running") << "kept for inspection";

  const SourceServer& checked = servers.at(CHECKED_HOST);
  EXPECT_EQ(checked.state, ServerState::COMPLETED) << checked.run->last_error;
  // The healthy server must have a line for both launches, which shows that the check is repeated
  // for the cutover instance and not carried over from the test instance.
  EXPECT_TRUE(has_line(checked.run->launch_checks, "test instance i-", ": status checks 2/2 passed"));
  EXPECT_TRUE(has_line(checked.run->launch_checks, "cutover instance i-", ": status checks 2/2 passed"));
  EXPECT_NE(checked.run->status_detail.find("; status checks 2/2 passed"), std::string::npos);

  const Json created = endpoint_.created();
  // Asked of the endpoint's own tally and not of the plan, so a cutover job that was started but
  // never recorded would show up too.
  EXPECT_FALSE(created["cutover_jobs"]["by_server"].contains(IMPAIRED_HOST)) << created.dump();
  EXPECT_EQ(created["cutover_jobs"]["by_server"].value(CHECKED_HOST, 0), 1) << created.dump();
  EXPECT_NE(result.out.find("status checks 2/2 passed"), std::string::npos) << result.out;
  // A lower bound, because the number of polls depends on timing.
  EXPECT_GE(endpoint_.counts().operation("DescribeInstanceStatus"), 2);
}

TEST_F(LaunchChecksCliTest, APortThatAnswersPassesAndOneThatNeverDoesFailsAfterItsTimeOut) {
  // Both port objects are locals of the test, so they outlive the CLI process that connects to
  // them.
  const LoopbackPort open(LoopbackPort::Kind::open);
  const LoopbackPort closed(LoopbackPort::Kind::closed);
  // The second server has one port that answers and one that does not, so it passes only if a
  // single open port were enough, which the checks below rule out. Despite the constant's name, no
  // status is impaired in this test.
  prepare({{CHECKED_HOST, {open.port()}}, {IMPAIRED_HOST, {open.port(), closed.port()}}});
  endpoint_.configure({{"instance_address", "127.0.0.1"}});

  // With --no-test the first instance checked is the cutover one, and a port time-out of 0 makes
  // the closed port fail without a wait, hence "after 0 s" in the error below.
  const CliResult result = run({CHECKED_HOST, IMPAIRED_HOST}, {"--no-test", "--port-timeout", "0"});
  const auto servers = by_host(MigrationProject::load(at("plan.json")));

  const SourceServer& passed = servers.at(CHECKED_HOST);
  EXPECT_EQ(passed.state, ServerState::COMPLETED) << passed.run->last_error;
  EXPECT_EQ(passed.run->target_private_ip, "127.0.0.1");
  const std::string open_line = "port " + std::to_string(open.port()) + " open at 127.0.0.1";
  EXPECT_TRUE(has_line(passed.run->launch_checks, "cutover instance i-", ": " + open_line));
  EXPECT_NE(passed.run->status_detail.find(open_line), std::string::npos) << passed.run->status_detail;
  EXPECT_NE(result.out.find(open_line), std::string::npos) << result.out;

  const SourceServer& failed = servers.at(IMPAIRED_HOST);
  // FAILED and not TEST_FAILED, as the check that failed was on a cutover instance.
  EXPECT_EQ(failed.state, ServerState::FAILED);
  ASSERT_FALSE(failed.run->target_instance_ids.empty());
  const std::string instance = failed.run->target_instance_ids.front();
  EXPECT_EQ(failed.run->last_error, "[CheckFailed] cutover instance " + instance + ": port " +
                                        std::to_string(closed.port()) + " closed at 127.0.0.1 after 0 s");
  EXPECT_EQ(instance_state(instance), "running") << "nothing is terminated";
  EXPECT_EQ(endpoint_.counts().operation("FinalizeCutover"), 1) << "only the server that passed is finalised";
  EXPECT_EQ(result.out.find(UNREACHABLE), std::string::npos) << "a port answered: the subnet is reachable";
}

TEST_F(LaunchChecksCliTest, NoPortOfAnyServerAnsweringIsSaidOnce) {
  const LoopbackPort closed(LoopbackPort::Kind::closed);
  const std::vector<std::string> hosts = {CHECKED_HOST, IMPAIRED_HOST, THIRD_HOST};
  // All three servers fail on the same closed port, so a hint printed per server would appear
  // three times instead of once.
  prepare({{CHECKED_HOST, {closed.port()}}, {IMPAIRED_HOST, {closed.port()}}, {THIRD_HOST, {closed.port()}}});
  endpoint_.configure({{"instance_address", "127.0.0.1"}});

  const CliResult result = run(hosts, {"--no-test", "--port-timeout", "0"});
  EXPECT_EQ(occurrences(result.out, UNREACHABLE), 1u) << result.out;
  EXPECT_NE(result.out.find("VPN or Direct Connect"), std::string::npos);
  for (const auto& [host, server] : by_host(MigrationProject::load(at("plan.json")))) {
    // The saved plan still holds the fleet servers left out by --only, which have no check result
    // to compare.
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) continue;
    SCOPED_TRACE(host);
    EXPECT_EQ(server.state, ServerState::FAILED);
    EXPECT_TRUE(server.run->last_error.starts_with("[CheckFailed] cutover instance i-")) << server.run->last_error;
    EXPECT_NE(server.run->last_error.find("port " + std::to_string(closed.port()) + " closed at 127.0.0.1"),
              std::string::npos);
  }
}

TEST_F(LaunchChecksCliTest, CheckOptionsThatCannotHoldAreRefusedBeforeARun) {
  // A valid plan is made first, so that a refusal below comes from the options and not from a
  // missing file.
  ASSERT_EQ(cli({"sample", "fleet.csv"}).status, 0);
  ASSERT_EQ(cli({"import", "fleet.csv", "-o", "plan.json"}).status, 0);
  // The first two rows combine --no-checks with an option that only matters when checks run. The
  // last two give a time-out that is negative or not a number.
  const std::vector<std::vector<std::string>> refused = {
      {"--no-checks", "--check-timeout", "60"},
      {"--no-checks", "--check-ports"},
      {"--check-timeout", "-1"},
      {"--port-timeout", "soon"},
  };
  for (const auto& options : refused) {
    std::vector<std::string> args = {"run", "plan.json"};
    args.insert(args.end(), options.begin(), options.end());
    const CliResult result = cli(args);
    SCOPED_TRACE(options.front() + " " + options.back());
    // Exactly 2 is required, so a run that started and then failed with another status does not
    // pass as a refusal.
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_EQ(result.out.find("Starting"), std::string::npos) << "nothing was started";
  }
  EXPECT_EQ(endpoint_.counts().requests(), 0);
}

}  // namespace
}  // namespace varnmoor::cli_test
