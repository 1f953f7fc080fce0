// Live runs launch what the plan says: varnmoor-cli against the loopback
// endpoint over HTTPS. An MGN server's launch settings (right-sizing off, a
// launch template version of its planned type and network) and a rebuild's
// RunInstances take the server's own subnet and security groups; the
// pre-launch checks find what would make a launch fail, with one read of each
// kind however many servers the plan holds.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "live_cli_fixture.h"

namespace varnmoor::cli_test {
namespace {

constexpr const char* MGN_HOST = "web-lb-01";
constexpr const char* OWN_SUBNET = "subnet-0000000000000a002";  // us-east-1b, the main VPC
constexpr const char* OWN_GROUP = "sg-00000000000000002";        // "web", the main VPC
constexpr const char* OTHER_VPC_GROUP = "sg-00000000000000003";  // the second VPC's default group

// The instances the account launched for a host, by their Name tag.
std::vector<Json> instances_of(const Json& state, const std::string& host) {
  std::vector<Json> found;
  for (const Json& instance : state["ec2"]["instances"]) {
    for (const Json& tag : instance["tags"]) {
      if (tag[0] == "Name" && tag[1] == host) found.push_back(instance);
    }
  }
  return found;
}

// The position of the first request of `operation` in the log; the log's size when none.
std::size_t first_of(const Json& requests, const std::string& operation) {
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].value("operation", "") == operation) return i;
  }
  return requests.size();
}

class LaunchSettingsCliTest : public LiveCliTest {
 protected:
  // The sample fleet cut to the MGN server and the rebuild, both in their own
  // subnet and group, the MGN server planned on m6i.xlarge.
  void prepare_own_network_fleet() {
    prepare_live_project("fleet.json", 1 << 20);
    MigrationProject project = MigrationProject::load(at("fleet.json"));
    std::erase_if(project.servers, [](const SourceServer& server) {
      return server.hostname != MGN_HOST && server.hostname != REBUILD_HOST;
    });
    for (auto& server : project.servers) {
      server.target_subnet_id = OWN_SUBNET;
      server.target_security_group_ids = {OWN_GROUP};
      if (server.hostname == MGN_HOST) server.target_instance_type = "m6i.xlarge";
    }
    project.save(at("fleet.json"));
    endpoint_.register_agents({MGN_HOST}, 1);
  }

  std::vector<std::string> run_args() const {
    return live({"run", "fleet.json", "--live", "--yes", "--poll-interval", "1"});
  }
};

TEST_F(LaunchSettingsCliTest, MgnAndRebuildLaunchThePlannedTypeInTheServersOwnSubnetAndGroup) {
  prepare_own_network_fleet();
  const CliResult run = cli(run_args());
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  const Json state = endpoint_.control("state");
  const std::vector<Json> mgn_instances = instances_of(state, MGN_HOST);
  ASSERT_EQ(mgn_instances.size(), 2u) << "the test instance and the cutover instance";
  for (const Json& instance : mgn_instances) {
    EXPECT_EQ(instance["type"], "m6i.xlarge");
    EXPECT_EQ(instance["subnet"], OWN_SUBNET);
    EXPECT_EQ(instance["groups"], Json::array({OWN_GROUP}));
    EXPECT_EQ(instance["key"], "ops");
  }
  const std::vector<Json> rebuilt = instances_of(state, REBUILD_HOST);
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_EQ(rebuilt[0]["subnet"], OWN_SUBNET);
  EXPECT_EQ(rebuilt[0]["groups"], Json::array({OWN_GROUP}));

  const SourceServer migrated = by_host(MigrationProject::load(at("fleet.json"))).at(MGN_HOST);
  EXPECT_EQ(migrated.state, ServerState::COMPLETED);
  EXPECT_EQ(migrated.target_instance_type, "m6i.xlarge") << "the plan is no longer overwritten by MGN's choice";
  EXPECT_EQ(run.out.find("not the planned"), std::string::npos) << run.out;

  const Json& configuration = state["mgn"]["launch_configurations"][migrated.run->mgn_source_server_id];
  EXPECT_EQ(configuration["targetInstanceTypeRightSizingMethod"], "NONE");
  EXPECT_EQ(configuration["launchDisposition"], "STARTED");
  // One version for the test and the cutover, made the default before the first launch.
  EXPECT_EQ(endpoint_.created("launch_template_versions", MGN_HOST), 1);
  const Json requests = endpoint_.requests();
  const std::size_t update = first_of(requests, "UpdateLaunchConfiguration");
  const std::size_t version = first_of(requests, "CreateLaunchTemplateVersion");
  const std::size_t made_default = first_of(requests, "ModifyLaunchTemplate");
  const std::size_t test = first_of(requests, "StartTest");
  EXPECT_LT(update, version);
  EXPECT_LT(version, made_default);
  EXPECT_LT(made_default, test);
  EXPECT_EQ(endpoint_.counts().operation("ModifyLaunchTemplate"), 1);
  EXPECT_EQ(endpoint_.counts().operation("UpdateLaunchConfiguration"), 1);
}

// The version's answer reached the account, then the run died (or lost the
// answer): the run again finds the version it made and makes no second one.
struct Interruption {
  const char* name;
  bool lose_answer;
};

void PrintTo(const Interruption& row, std::ostream* out) { *out << row.name; }

class LaunchTemplateInterruption : public LaunchSettingsCliTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(LaunchTemplateInterruption, RunAgainMakesNoSecondVersion) {
  prepare_own_network_fleet();
  if (GetParam().lose_answer) {
    endpoint_.lose_next_answer("CreateLaunchTemplateVersion");
    const CliResult first = cli(run_args());
    EXPECT_EQ(endpoint_.counts().faults["lost_answer"], 1) << "the answer was never lost";
  } else {
    const int hold = endpoint_.hold("CreateLaunchTemplateVersion");
    CliProcess process(folder_, run_args(), ENVIRONMENT_CREDENTIALS);
    endpoint_.wait_for_hold(hold);
    process.signal(SIGKILL);
    process.finish();
    endpoint_.release_hold(/*serve_waiting=*/false);
    const CliResult second = cli(run_args());
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("resuming at "), std::string::npos) << second.out;
  }
  const SourceServer migrated = by_host(MigrationProject::load(at("fleet.json"))).at(MGN_HOST);
  EXPECT_EQ(migrated.state, ServerState::COMPLETED);
  EXPECT_EQ(endpoint_.created("launch_template_versions", MGN_HOST), 1);
  EXPECT_EQ(endpoint_.created("test_jobs", MGN_HOST), 1);
  for (const Json& instance : instances_of(endpoint_.control("state"), MGN_HOST)) {
    EXPECT_EQ(instance["type"], "m6i.xlarge");
  }
}

INSTANTIATE_TEST_SUITE_P(KilledOrLost, LaunchTemplateInterruption,
                         ::testing::Values(Interruption{"KilledAfterTheVersion", false},
                                           Interruption{"VersionAnswerLost", true}),
                         [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

// One plan problem of each kind, on its own server among others without any.
struct PlanFault {
  const char* name;
  const char* expected;  // in the problem's text, after the host
};

class PrelaunchChecksCliTest : public LiveCliTest {
 protected:
  static SourceServer server(const std::string& host, MigrationMethod method = MigrationMethod::MGN) {
    SourceServer made{.hostname = host, .ip_address = "10.3.0." + std::to_string(host.size())};
    made.method = method;
    made.cpus = 2;
    made.ram_gb = 8;
    made.target_instance_type = "m5.large";
    return made;
  }

  // `healthy` servers without problems, and one server with each problem.
  MigrationProject faulty_plan(int healthy) const {
    MigrationProject project;
    project.target = TargetConfig{.vpc_id = "vpc-0a1b2c3d4e5f60001",
                                  .subnet_id = "subnet-0000000000000a001",
                                  .security_group_id = "sg-00000000000000001",
                                  .key_pair_name = "no-such-key"};
    for (int n = 0; n < healthy; ++n) project.servers.push_back(server("app-" + std::to_string(n)));
    SourceServer wrong_vpc = server("wrong-vpc-01");
    wrong_vpc.target_security_group_ids = {OWN_GROUP, OTHER_VPC_GROUP};
    SourceServer not_offered = server("not-offered-01");
    not_offered.target_instance_type = "x2iedn.32xlarge";
    SourceServer full_a = server("full-a", MigrationMethod::EC2);
    full_a.run.edit().ami_id = "ami-0aa11bb22cc33dd44";
    full_a.target_subnet_id = OWN_SUBNET;
    SourceServer full_b = server("full-b");
    full_b.target_subnet_id = OWN_SUBNET;
    SourceServer no_ami = server("no-ami-01", MigrationMethod::EC2);
    no_ami.run.edit().ami_id = "ami-0000000000000dead";
    for (auto* added : {&wrong_vpc, &not_offered, &full_a, &full_b, &no_ami}) project.servers.push_back(*added);
    return project;
  }

  void prepare_account() const {
    endpoint_.control("ec2/subnets/free", {{"SubnetId", OWN_SUBNET}, {"free", 1}});
    endpoint_.control("ec2/offerings/withdraw",
                      {{"AvailabilityZone", "us-east-1a"}, {"InstanceType", "x2iedn.32xlarge"}});
  }
};

TEST_F(PrelaunchChecksCliTest, ValidateLiveFindsEachProblemWithOneReadOfEachKind) {
  const std::vector<PlanFault> faults = {
      {"wrong-VPC group",
       "wrong-vpc-01: security group sg-00000000000000003 is in vpc-0a1b2c3d4e5f60002, but its subnet "
       "subnet-0000000000000a001 is in vpc-0a1b2c3d4e5f60001"},
      {"type not offered", "not-offered-01: instance type x2iedn.32xlarge is not offered in us-east-1a"},
      {"full subnet",
       "Subnet subnet-0000000000000a002 has 1 free address(es) for the 2 servers the plan launches in it "
       "(full-a, full-b)"},
      {"missing key pair", "Key pair 'no-such-key' does not exist in us-east-1"},
      {"missing AMI", "no-ami-01: AMI ami-0000000000000dead does not exist in us-east-1"},
  };
  const std::vector<std::string> reads = {"DescribeSubnets", "DescribeSecurityGroups", "DescribeInstanceTypeOfferings",
                                          "DescribeKeyPairs", "DescribeImages"};
  for (const int healthy : {2, 60}) {
    SCOPED_TRACE(healthy);
    endpoint_.reset();
    prepare_account();
    write("plan.json", faulty_plan(healthy).to_text());
    const CliResult validated = cli(live({"validate", "plan.json", "--live"}));
    EXPECT_EQ(validated.status, 1) << "every one of them blocks a run";
    for (const PlanFault& fault : faults) {
      EXPECT_NE(validated.out.find(fault.expected), std::string::npos) << fault.name << "\n" << validated.out;
    }
    std::istringstream lines(validated.out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_FALSE(line.starts_with("app-")) << "a server without problems has none: " << line;
    }
    const testing::LoopbackCounts counts = endpoint_.counts();
    for (const std::string& read : reads) {
      EXPECT_EQ(counts.operation(read), 1) << read << ": one batched read, not one per server";
    }
  }

  // A run of the plan stops before it sends anything that changes the account.
  endpoint_.reset();
  prepare_account();
  const CliResult run = cli(live({"run", "plan.json", "--live", "--yes"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot start"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("not-offered-01: instance type x2iedn.32xlarge"), std::string::npos) << run.err;
  const testing::LoopbackCounts counts = endpoint_.counts();
  for (const char* change : {"InitializeService", "StartReplication", "RunInstances", "CreateLaunchTemplateVersion",
                             "UpdateLaunchConfiguration"}) {
    EXPECT_EQ(counts.operation(change), 0) << change;
  }
}

}  // namespace
}  // namespace varnmoor::cli_test
