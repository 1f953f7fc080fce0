#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace varnmoor {
namespace {

using namespace varnmoor::testing;

std::string life_cycle_state(SimulatedAWS& sim, const SourceServer& server) {
  return sim.source_record(server.run->mgn_source_server_id)["lifeCycle"]["state"];
}

void expect_error(const std::function<void()>& call, const std::string& code, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), code);
    EXPECT_EQ(std::string(error.what()), message);
  }
}

TEST(SimulatedMgn, FirstOperationRegistersTheServer) {
  auto sim = fast_simulator();
  SourceServer server = make_server("db01", 0, "Windows Server");
  server.ram_gb = 8.0;
  server.cpus = 4;
  expect_error([&] { sim->mgn_start_test(server); }, "ValidationException",
               "db01: source server is in state PENDING_INSTALLATION and cannot be tested");
  ASSERT_EQ(server.run->mgn_source_server_id, "s-0sim-00000001");
  const Json record = sim->source_record(server.run->mgn_source_server_id);
  EXPECT_EQ(record["arn"], "arn:aws:mgn:us-east-1:123456789012:sourceServer/s-0sim-00000001");
  EXPECT_EQ(record["userProvidedID"], "db01");
  EXPECT_EQ(record["tags"]["Name"], "db01");
  EXPECT_EQ(record["replicationType"], "AGENT_BASED");
  EXPECT_EQ(record["dataReplicationInfo"]["dataReplicationState"], "STOPPED");
  const Json& properties = record["sourceProperties"];
  EXPECT_EQ(properties["ramBytes"], 8589934592LL);
  EXPECT_EQ(properties["cpus"][0]["cores"], 4);
  EXPECT_EQ(properties["os"]["fullString"], "Windows Server");
  EXPECT_EQ(properties["recommendedInstanceType"], "m5.large");
  EXPECT_EQ(properties["disks"], Json::parse(R"([{"deviceName": "/dev/sda1", "bytes": 1073741824}])"));
  EXPECT_EQ(properties["networkInterfaces"][0]["ips"], Json::array({"10.9.0.1"}));
  EXPECT_TRUE(record["launchedInstance"].is_null());
}

TEST(SimulatedMgn, ServerWithAForeignIdIsRegisteredAgain) {
  auto sim = fast_simulator();
  SourceServer a = make_server("same");
  SourceServer b = make_server("same");
  b.run.edit().mgn_source_server_id = "s-from-another-run";
  sim->mgn_start_replication(a);
  sim->mgn_start_replication(b);
  EXPECT_NE(a.run->mgn_source_server_id, b.run->mgn_source_server_id);
  EXPECT_EQ(b.run->mgn_source_server_id, "s-0sim-00000002");
  EXPECT_EQ(sim->mgn_list_source_servers().size(), 2u);
}

TEST(SimulatedMgn, AKeptIdIsReusedOnlyForTheServerItWasRegisteredFor) {
  // Ids start again in every account: an id kept from an earlier run may name
  // the record that this account gave another server.
  auto sim = fast_simulator();
  SourceServer first = make_server("alpha");
  sim->mgn_start_replication(first);
  ASSERT_EQ(first.run->mgn_source_server_id, "s-0sim-00000001");

  struct Case {
    const char* name;
    std::string hostname, ip;
    bool reused;
  } cases[] = {
      {"another host", "bravo", "10.9.0.1", false},
      {"same host, another address", "alpha", "10.9.0.7", false},
      {"same host, no address", "alpha", "", false},
      {"the server itself, a later step", "alpha", "10.9.0.1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SourceServer server = make_server(c.hostname);
    server.ip_address = c.ip;
    server.run.edit().mgn_source_server_id = "s-0sim-00000001";
    const std::size_t before = sim->mgn_list_source_servers().size();
    sim->mgn_start_replication(server);
    EXPECT_EQ(server.run->mgn_source_server_id == "s-0sim-00000001", c.reused);
    EXPECT_EQ(sim->mgn_list_source_servers().size(), before + (c.reused ? 0 : 1));
    const Json record = sim->source_record(server.run->mgn_source_server_id);
    EXPECT_EQ(record["userProvidedID"], c.hostname);
    EXPECT_EQ(record["sourceProperties"]["networkInterfaces"][0]["ips"],
              c.ip.empty() ? Json::array() : Json::array({c.ip}));
  }
  EXPECT_EQ(sim->source_record("s-0sim-00000001")["userProvidedID"], "alpha");
}

TEST(SimulatedMgn, LaunchJobsStartTheSourcesRecommendedType) {
  struct Case {
    std::string planned, launched;
  } cases[] = {{"r5.4xlarge", "r5.4xlarge"}, {"", "m5.large"}};
  for (const auto& c : cases) {
    auto sim = fast_simulator();
    SourceServer server = make_server("db", 100);
    server.target_instance_type = c.planned;
    sim->mgn_start_replication(server);
    sim->mgn_wait_for_replication(server);
    const JobInfo test = sim->mgn_wait_for_job(sim->mgn_start_test(server));
    sim->mgn_change_life_cycle(server, MgnReadiness::READY_FOR_CUTOVER);
    const JobInfo cutover = sim->mgn_wait_for_job(sim->mgn_start_cutover(server));
    EXPECT_EQ(sim->describe_instance(test.instances.at(0)).instance_type, c.launched) << c.planned;
    EXPECT_EQ(sim->describe_instance(cutover.instances.at(0)).instance_type, c.launched) << c.planned;
  }
}

TEST(SimulatedMgn, ReplicationDurationAndRecordedMinutes) {
  struct Case {
    double disk_gb;
    const char* minutes;
    long long first_disk_bytes;
  } cases[] = {{0, "00:01:00", 1073741824LL}, {2000, "00:10:00", 2147483648000LL}, {50, "00:01:00", 53687091200LL}};
  for (const auto& c : cases) {
    auto sim = fast_simulator();
    SourceServer server = make_server("h", c.disk_gb);
    sim->mgn_start_replication(server);
    sim->mgn_wait_for_replication(server);
    const Json record = sim->source_record(server.run->mgn_source_server_id);
    EXPECT_EQ(record["lifeCycle"]["elapsedReplicationDuration"], c.minutes) << c.disk_gb;
    EXPECT_EQ(record["lifeCycle"]["state"], "READY_FOR_TEST");
    const Json& disk = record["dataReplicationInfo"]["replicatedDisks"][0];
    EXPECT_EQ(disk["totalStorageBytes"], c.first_disk_bytes);
    EXPECT_EQ(disk["replicatedStorageBytes"], c.first_disk_bytes);
    for (const auto& step : record["dataReplicationInfo"]["dataReplicationInitiation"]["steps"]) {
      EXPECT_EQ(step["status"], "SUCCEEDED");
    }
  }
}

TEST(SimulatedMgn, ReplicationTicksMoveStatesAndSteps) {
  // 80 simulated seconds at speed 200 last 0.4 s: forty 10 ms slices.
  SimulatedAWS sim(valid_credentials(), stepped_options(200.0));
  SourceServer server = make_server("h");
  sim.mgn_start_replication(server);
  int checked_steps = 0;
  std::vector<std::pair<std::string, double>> seen;
  sim.mgn_wait_for_replication(server, [&](const std::string& label, double percent) {
    seen.emplace_back(label, percent);
    const Json record = sim.source_record(server.run->mgn_source_server_id);
    EXPECT_EQ(record["dataReplicationInfo"]["dataReplicationState"], label);
    EXPECT_EQ(record["lifeCycle"]["state"], "DISCOVERED");
    const Json& steps = record["dataReplicationInfo"]["dataReplicationInitiation"]["steps"];
    const int current = static_cast<int>(percent / 10.0);
    for (int i = 0; i < 10; ++i) {
      const char* expected = i < current ? "SUCCEEDED" : i == current ? "IN_PROGRESS" : "NOT_STARTED";
      EXPECT_EQ(steps[i]["status"], expected) << "step " << i << " at " << percent;
    }
    ++checked_steps;
  });
  ASSERT_GT(seen.size(), 10u);
  for (const auto& [label, percent] : seen) {
    const char* expected = percent < 15 ? "INITIATING" : percent < 92 ? "INITIAL_SYNC" : "CONTINUOUS";
    EXPECT_EQ(label, expected) << percent;
  }
  EXPECT_EQ(seen.back(), std::make_pair(std::string("CONTINUOUS"), 100.0));
}

TEST(SimulatedMgn, TestAndCutoverJobsLaunchStoppedTargets) {
  auto sim = fast_simulator();
  SourceServer server = make_server("app");
  sim->mgn_wait_for_agent(server);
  EXPECT_EQ(life_cycle_state(*sim, server), "NOT_READY");
  sim->mgn_start_replication(server);
  EXPECT_EQ(life_cycle_state(*sim, server), "DISCOVERED");
  sim->mgn_wait_for_replication(server);

  const std::string test_job = sim->mgn_start_test(server);
  EXPECT_EQ(life_cycle_state(*sim, server), "TESTING");
  EXPECT_EQ(sim->mgn_describe_job(test_job).status, "PENDING");
  expect_error([&] { sim->mgn_start_cutover(server); }, "ValidationException",
               "app: source server must be READY_FOR_CUTOVER, currently TESTING");
  const JobInfo done = sim->mgn_wait_for_job(test_job);
  EXPECT_EQ(done.status, "COMPLETED");
  EXPECT_EQ(done.kind, "LAUNCH");
  EXPECT_EQ(done.message, "Target instance launched and stopped");
  EXPECT_EQ(done.servers, std::vector<std::string>{server.run->mgn_source_server_id});
  ASSERT_EQ(done.instances.size(), 1u);
  EXPECT_TRUE(server.run->mgn_job_ids.empty()) << "the simulator does not record job ids on the server";

  const InstanceInfo instance = sim->describe_instance(done.instances[0]);
  EXPECT_EQ(instance.state, "stopped");
  EXPECT_EQ(instance.instance_type, "m5.large");
  EXPECT_EQ(instance.public_ip, "");
  EXPECT_EQ(instance.ami_id, "ami-0c02fb55956c7d316");
  const Json job = sim->job_record(test_job);
  EXPECT_EQ(job["participatingServers"][0]["launchStatus"], "LAUNCHED");
  EXPECT_EQ(job["participatingServers"][0]["jobLog"].size(), 7u);
  EXPECT_EQ(job["participatingServers"][0]["jobLog"][6]["event"], "JOB_END");
  Json record = sim->source_record(server.run->mgn_source_server_id);
  EXPECT_EQ(record["lifeCycle"]["state"], "TESTING") << "until it is marked ready for cutover";
  EXPECT_EQ(record["launchedInstance"]["ec2InstanceID"], done.instances[0]);
  EXPECT_EQ(record["lifeCycle"]["lastTest"]["initiated"]["jobID"], test_job);

  server.run.edit().target_instance_ids = done.instances;
  expect_error([&] { sim->mgn_terminate_targets(server); }, "ConflictException",
               "app: cannot terminate the target instances of a source server in state TESTING");
  sim->mgn_change_life_cycle(server, MgnReadiness::READY_FOR_CUTOVER);
  EXPECT_EQ(life_cycle_state(*sim, server), "READY_FOR_CUTOVER");
  sim->mgn_terminate_targets(server);
  EXPECT_EQ(sim->describe_instance(done.instances[0]).state, "terminated");
  EXPECT_TRUE(server.run->target_instance_ids.empty());
  EXPECT_TRUE(sim->source_record(server.run->mgn_source_server_id)["launchedInstance"].is_null());

  const std::string cutover = sim->mgn_start_cutover(server);
  EXPECT_EQ(life_cycle_state(*sim, server), "CUTTING_OVER");
  sim->mgn_wait_for_job(cutover);
  sim->mgn_finalize_cutover(server);
  record = sim->source_record(server.run->mgn_source_server_id);
  EXPECT_EQ(record["lifeCycle"]["state"], "CUTOVER");
  EXPECT_EQ(record["lifeCycle"]["lastCutover"]["initiated"]["jobID"], cutover);
  EXPECT_TRUE(record["lifeCycle"]["lastCutover"]["finalized"].contains("apiCallDateTime"));
}

TEST(SimulatedMgn, CutoverStraightAfterReplicationIsAccepted) {
  auto sim = fast_simulator();
  SourceServer server = make_server("app");
  sim->mgn_start_replication(server);
  sim->mgn_wait_for_replication(server);
  EXPECT_NO_THROW(sim->mgn_start_cutover(server));
}

TEST(SimulatedMgn, UnknownJobsAndMissingCredentials) {
  auto sim = fast_simulator();
  expect_error([&] { sim->mgn_describe_job("j-nope"); }, "ResourceNotFoundException", "Job j-nope not found");
  expect_error([&] { sim->mgn_wait_for_job("j-nope"); }, "ResourceNotFoundException", "Job j-nope not found");
  auto anonymous = fast_simulator(0.0, Credentials{});
  SourceServer server = make_server("h");
  for (auto call : std::vector<std::function<void()>>{[&] { anonymous->mgn_start_replication(server); },
                                                      [&] { anonymous->mgn_start_test(server); },
                                                      [&] { anonymous->mgn_start_cutover(server); }}) {
    expect_error(call, "InvalidClientTokenId", "missing AWS credentials");
  }
}

TEST(SimulatedMgn, InjectedFailuresLeaveRecordsAsTheyWere) {
  auto sim = fast_simulator(1.0);
  SourceServer server = make_server("h");
  expect_error([&] { sim->mgn_wait_for_agent(server); }, "SimulatedFailure",
               "simulated failure during agent registration: FAILED_TO_AUTHENTICATE_WITH_SERVICE");
  EXPECT_EQ(life_cycle_state(*sim, server), "PENDING_INSTALLATION");
  sim->mgn_start_replication(server);
  expect_error([&] { sim->mgn_wait_for_replication(server); }, "SimulatedFailure",
               "simulated failure during initial sync: FAILED_TO_START_DATA_TRANSFER");
  EXPECT_EQ(sim->source_record(server.run->mgn_source_server_id)["dataReplicationInfo"]["dataReplicationState"],
            "STOPPED");
}

// A failed job wait leaves the job STARTED with its server IN_PROGRESS and the
// source TESTING, from which neither a new test nor a cutover is accepted.
TEST(SimulatedMgn, FailedJobWaitLeavesJobStartedAndSourceTesting) {
  for (std::uint64_t seed = 1; seed < 200; ++seed) {
    SimulatedAWS sim(valid_credentials(),
                     SimulatorOptions{.failure_rate = 0.5, .speed = 100000.0, .seed = seed, .latency_scale = 0.0});
    SourceServer server = make_server("h");
    sim.mgn_start_replication(server);
    try {
      sim.mgn_wait_for_replication(server);
    } catch (const AWSError&) {
      continue;  // this seed fails the sync; try another
    }
    const std::string job_id = sim.mgn_start_test(server);
    try {
      sim.mgn_wait_for_job(job_id);
      continue;  // this seed lets the job pass
    } catch (const AWSError& error) {
      EXPECT_EQ(std::string(error.what()),
                "simulated failure during launch job: LAUNCH_FAILED: insufficient instance capacity in the chosen "
                "subnet");
    }
    const Json job = sim.job_record(job_id);
    EXPECT_EQ(job["status"], "STARTED");
    EXPECT_EQ(job["participatingServers"][0]["launchStatus"], "IN_PROGRESS");
    EXPECT_EQ(life_cycle_state(sim, server), "TESTING");
    EXPECT_THROW(sim.mgn_start_test(server), AWSError);
    EXPECT_THROW(sim.mgn_start_cutover(server), AWSError);
    return;
  }
  FAIL() << "no seed produced a passing sync followed by a failing job";
}

TEST(SimulatedMgn, RateZeroNeverFails) {
  auto sim = fast_simulator(0.0);
  for (int i = 0; i < 20; ++i) {
    SourceServer server = make_server("h" + std::to_string(i));
    sim->mgn_wait_for_agent(server);
    sim->mgn_start_replication(server);
    sim->mgn_wait_for_replication(server);
    EXPECT_NO_THROW(sim->mgn_wait_for_job(sim->mgn_start_test(server)));
  }
}

}  // namespace
}  // namespace varnmoor
