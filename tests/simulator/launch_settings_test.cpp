// The simulated account plays a server's launch settings as a live one does:
// its MGN launches come up as the planned type in the server's own subnet and
// groups, a rebuild's instance in them too, and a launch whose settings are in
// line already changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "run_fixture.h"

namespace varnmoor {
namespace {

using namespace varnmoor::testing;

constexpr const char* OWN_SUBNET = "subnet-0aaaa000000000002";
constexpr const char* OWN_GROUP = "sg-0a1b2c3d4e5f60002";

long entries_of(const std::vector<std::string>& calls, const std::string& entry) {
  return std::count_if(calls.begin(), calls.end(),
                       [&](const std::string& call) { return call.find(entry) != std::string::npos; });
}

TEST(SimulatedLaunchSettings, EveryLaunchHonoursThePlannedTypeAndTheServersOwnNetwork) {
  auto account = std::make_shared<SimulatedAWS>(valid_credentials(),
                                                SimulatorOptions{.speed = 100000.0, .latency_scale = 0.0});
  OrchestratorOptions options = run_options();
  options.auto_terminate_test_target = false;  // both MGN instances stay to be looked at
  Orchestrator engine(account, options);

  SourceServer own = planned("web-lb-01", MigrationMethod::MGN);
  own.target_instance_type = "m6i.xlarge";
  own.target_subnet_id = OWN_SUBNET;
  own.target_security_group_ids = {OWN_GROUP, "sg-0a1b2c3d4e5f60001"};
  SourceServer project_network = planned("app-01", MigrationMethod::MGN);
  project_network.target_instance_type = "c6i.large";
  SourceServer rebuild = planned("legacy-01", MigrationMethod::EC2);
  rebuild.target_subnet_id = OWN_SUBNET;
  rebuild.target_security_group_ids = {OWN_GROUP};
  const RunResult run = run_batch(engine, {own, project_network, rebuild});

  struct Expected {
    const SourceServer* server;
    std::string type;
    std::string subnet;
    Json groups;
  };
  const TargetConfig& target = options.target;
  for (const Expected& row :
       {Expected{&own, "m6i.xlarge", OWN_SUBNET, Json::array({OWN_GROUP, "sg-0a1b2c3d4e5f60001"})},
        Expected{&project_network, "c6i.large", target.subnet_id, Json::array({target.security_group_id})},
        Expected{&rebuild, "m5.large", OWN_SUBNET, Json::array({OWN_GROUP})}}) {
    SCOPED_TRACE(row.server->hostname);
    const Json final = run.final_snapshot(row.server->uid());
    EXPECT_EQ(final["state"], "Migrated");
    EXPECT_EQ(final["target_instance_type"], row.type);
    ASSERT_FALSE(final["target_instance_ids"].empty());
    const Json instance = account->instance_record(final["target_instance_ids"][0]);
    EXPECT_EQ(instance["InstanceType"], row.type);
    EXPECT_EQ(instance["SubnetId"], row.subnet);
    EXPECT_EQ(instance["SecurityGroupIds"], row.groups);
  }
  for (const auto& line : run.log_lines()) EXPECT_EQ(line.find("not the planned"), std::string::npos) << line;
  // The test launch made the version; the cutover found its settings in line.
  EXPECT_EQ(entries_of(account->api_calls(), "ec2.create_launch_template_version"), 2) << "one per MGN server";
}

// An account where the launch settings do not take: MGN still launches its own choice.
class RightSizingAccount : public SimulatedAWS {
 public:
  using SimulatedAWS::SimulatedAWS;
  InstanceInfo describe_instance(const std::string& instance_id) override {
    InstanceInfo instance = SimulatedAWS::describe_instance(instance_id);
    instance.instance_type = "m5.large";
    return instance;
  }
};

TEST(SimulatedLaunchSettings, ALaunchOfAnotherTypeIsRecordedAndWarnedOfNamingBoth) {
  auto account = std::make_shared<RightSizingAccount>(valid_credentials(),
                                                      SimulatorOptions{.speed = 100000.0, .latency_scale = 0.0});
  Orchestrator engine(account, run_options());
  SourceServer server = planned("web-lb-01", MigrationMethod::MGN);
  server.target_instance_type = "m6i.xlarge";
  const RunResult run = run_batch(engine, {server});

  EXPECT_EQ(run.final_snapshot(server.uid())["target_instance_type"], "m5.large") << "recorded as launched";
  bool warned = false;
  for (const Event& event : run.events) {
    const LogRecord* line = log_of(event);
    if (line && line->level == "WARNING" && line->message.starts_with("launched as m5.large, not the planned m6i.xlarge")) {
      warned = true;
    }
  }
  EXPECT_TRUE(warned) << "the test launch's type differs from the plan";
}

}  // namespace
}  // namespace varnmoor
