// varnmoor-cli validate --live: the plan checked against the account as well,
// on the loopback AWS endpoint.
#include <string>

#include "cli_fixture.h"
#include "models/project.h"
#include "support/loopback_endpoint.h"

namespace varnmoor::cli_test {
namespace {

using testing::LoopbackEndpoint;

// The wave is also the last octet of the address, so two servers of one wave share it: app-01 and
// app-02 both get 10.2.0.1. The quota sum rests on the target type's 16 vCPUs, not on the source's
// 4.
SourceServer planned(const std::string& name, int wave, MigrationMethod method = MigrationMethod::MGN) {
  SourceServer server{.hostname = name, .ip_address = "10.2.0." + std::to_string(wave)};
  server.wave = wave;
  server.method = method;
  server.target_instance_type = "m6i.4xlarge";  // 16 vCPUs
  server.cpus = 4;
  server.ram_gb = 16;
  return server;
}

TEST_F(CliTest, ValidateLiveWarnsOfTheAccountsQuotaAndOfRebuildsWithoutAmi) {
  LoopbackEndpoint endpoint;
  // 40 lies between the 32 vCPUs of wave 1 and the 48 of both waves, so that exactly one wave
  // crosses it.
  endpoint.control("service-quotas", {{"ServiceCode", "ec2"}, {"QuotaCode", "L-1216C47A"}, {"Value", 40}});
  MigrationProject project;
  // The endpoint's own network: a live check now also asks whether the target's subnet and group exist.
  project.target = TargetConfig{
      .vpc_id = "vpc-0a1b2c3d4e5f60001", .subnet_id = "subnet-0000000000000a001", .security_group_id = "sg-00000000000000001"};
  // Only rebuild-01 uses EC2, and planned() gives it no AMI, which is what the rebuild warning
  // needs.
  project.servers = {planned("app-01", 1), planned("app-02", 1), planned("rebuild-01", 2, MigrationMethod::EC2)};
  write("plan.json", project.to_text());
  const CliSetup credentials{.environment = {std::string("AWS_ACCESS_KEY_ID=") + testing::LOOPBACK_ACCESS_KEY,
                                             std::string("AWS_SECRET_ACCESS_KEY=") + testing::LOOPBACK_SECRET_KEY}};

  const CliResult live = cli({"validate", "plan.json", "--live", "--endpoint-url", endpoint.url()}, credentials);
  EXPECT_EQ(live.status, 0) << live.err;  // warnings never block
  EXPECT_NE(live.out.find("rebuild-01: a rebuild launches from an AMI and the server has none"), std::string::npos)
      << live.out;
  // Wave 1 runs 32 vCPUs, within the quota of 40; wave 2 brings it to 48.
  EXPECT_EQ(live.out.find("Wave 1:"), std::string::npos) << live.out;
  // The sum runs on from wave to wave: 16 + 16 = 32, then 32 + 16 = 48. Wave 2 alone needs only 16
  // and would pass a check made wave by wave.
  EXPECT_NE(live.out.find("Wave 2: with its instances the plan runs 48 vCPUs of Running On-Demand Standard"),
            std::string::npos)
      << live.out;
  // One quota request serves the whole plan, though it has two waves and three servers.
  EXPECT_EQ(endpoint.counts().operation("GetServiceQuota"), 1);

  const CliResult simulated = cli({"validate", "plan.json"});
  EXPECT_EQ(simulated.status, 0) << simulated.err;
  EXPECT_EQ(simulated.out.find("Wave 2:"), std::string::npos) << "the simulated account has no quotas to ask";
  EXPECT_EQ(simulated.out.find("AMI"), std::string::npos) << "the simulated account builds rebuilds from its own image";

  // A wrong combination of options ends with status 2, unlike the live check above, whose warnings
  // leave it at 0.
  const CliResult without_live = cli({"validate", "plan.json", "--endpoint-url", endpoint.url()});
  EXPECT_EQ(without_live.status, 2);
  EXPECT_NE(without_live.err.find("--endpoint-url is a live option; add --live"), std::string::npos)
      << without_live.err;
}

}  // namespace
}  // namespace varnmoor::cli_test
