// A simulated run stopped while a server waits on its test launch, then the
// same command again. Each run builds its own simulated account, so the second
// knows of the first only what the project records; it resumes every server the
// first left unfinished and finishes it.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>

#include "cli_fixture.h"
#include "models/project.h"

namespace varnmoor::cli_test {
namespace {

// The server that reaches its test launch first: its disk is made small, so
// its replication ends while the others' still runs.
constexpr const char* FIRST_TO_TEST = "web-lb-01";

struct Stop {
  const char* name;
  int signal_number;  // SIGINT cancels and saves every record; SIGKILL leaves the file as last written
};

void PrintTo(const Stop& stop, std::ostream* out) { *out << stop.name; }

class SimulatedResumeCliTest : public CliTest, public ::testing::WithParamInterface<Stop> {
 protected:
  // Without the agent wait, and every server at once, so that the whole fleet
  // is under way when the first test launch starts.
  static std::vector<std::string> run_args(const std::string& speed) {
    return {"run", "plan.json", "--speed", speed, "--no-agent", "--concurrency", "10"};
  }

  std::map<std::string, SourceServer> saved() const {
    std::map<std::string, SourceServer> servers;
    for (auto& server : MigrationProject::load(at("plan.json")).servers) servers[server.hostname] = server;
    return servers;
  }
};

TEST_P(SimulatedResumeCliTest, RunAgainResumesEveryServerAndFinishes) {
  prepare_project("plan.json");
  MigrationProject project = MigrationProject::load(at("plan.json"));
  for (auto& server : project.servers) {
    if (server.hostname == FIRST_TO_TEST) server.disks = {DiskSpec{.name = "boot", .size_gb = 1.0}};
  }
  project.save(at("plan.json"));

  {
    // At speed 2 the test job's wait lasts 75 s: the signal lands in it even
    // on a loaded machine.
    CliProcess process(folder_, run_args("2"));
    ASSERT_TRUE(process.wait_for_output(std::string("[") + FIRST_TO_TEST + "] test launch job j-", 120));
    process.signal(GetParam().signal_number);
    process.finish_within(120);
  }
  const auto left = saved();
  ASSERT_EQ(resume_state(left.at(FIRST_TO_TEST)), ServerState::TESTING);
  const bool cancelled = GetParam().signal_number == SIGINT;
  if (cancelled) {
    ASSERT_EQ(left.at(FIRST_TO_TEST).run->mgn_job_ids.size(), 1u) << "the test job is on record";
  }

  const CliResult second = cli(run_args("400"));
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(second.out.find("ValidationException"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("Summary: 10 server(s): 10 Migrated, 0 Failed, 0 Cancelled"), std::string::npos)
      << second.out;
  for (const auto& [host, server] : left) {
    if (!is_interrupted(server)) continue;
    EXPECT_NE(second.out.find("[" + host + "] resuming at " + to_string(resume_state(server))), std::string::npos)
        << host << "\n" << second.out;
  }

  const auto done = saved();
  const SourceServer& tested = done.at(FIRST_TO_TEST);
  EXPECT_EQ(tested.run->mgn_source_server_id, left.at(FIRST_TO_TEST).run->mgn_source_server_id);
  if (cancelled) {
    const std::string& test_job = left.at(FIRST_TO_TEST).run->mgn_job_ids.front();
    EXPECT_NE(second.out.find("[" + std::string(FIRST_TO_TEST) + "] test launch job " + test_job +
                              " was started before the interruption; waiting on it"),
              std::string::npos)
        << second.out;
    ASSERT_EQ(tested.run->mgn_job_ids.size(), 2u) << "the recorded test job, then the cutover job";
    EXPECT_EQ(tested.run->mgn_job_ids.front(), test_job);
  }
  for (const auto& [host, server] : done) EXPECT_EQ(server.state, ServerState::COMPLETED) << host;
}

INSTANTIATE_TEST_SUITE_P(CancelledAndKilled, SimulatedResumeCliTest,
                         ::testing::Values(Stop{"Cancelled", SIGINT}, Stop{"Killed", SIGKILL}),
                         [](const ::testing::TestParamInfo<Stop>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnmoor::cli_test
