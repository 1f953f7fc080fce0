// A whole run against the loopback endpoint while it throttles every third
// request: the SDK-style retries carry every migration through, and nothing
// but the throttled requests is sent twice.
#include <gtest/gtest.h>

#include <map>

#include "orchestrator/orchestrator.h"
#include "real_aws/real_aws.h"
#include "stdlib_aws/transport_stats.h"
#include "support/loopback_endpoint.h"
#include "support/test_files.h"

namespace varnmoor::testing {
namespace {

SourceServer server_of(const std::string& hostname, MigrationMethod method) {
  SourceServer server{.hostname = hostname, .ip_address = "10.9.0." + std::to_string(hostname.size())};
  server.os_name = "Ubuntu 22.04";
  server.disks = {DiskSpec{.name = "root", .size_gb = 20, .device = "/dev/sda1"}};
  server.target_instance_type = "t3.medium";
  server.method = method;
  return server;
}

TEST(ThrottledLiveRun, EveryMigrationCompletesAndOnlyThrottledRequestsAreRetried) {
  const LoopbackEndpoint endpoint;
  endpoint.configure({{"mgn_sync_polls", 2}, {"import_polls", 2}, {"instance_pending_polls", 1}});
  const TempFolder folder;

  // The order matters, because the VMIE and EC2 servers are given their image and AMI below by
  // position, 2 and 3.
  std::vector<SourceServer> batch{server_of("db01", MigrationMethod::MGN), server_of("web01", MigrationMethod::MGN),
                                  server_of("legacy01", MigrationMethod::VMIE), server_of("tools01", MigrationMethod::EC2)};
  // 3 << 20 is 3,145,728 bytes, a 3 MiB image.
  batch[2].image_path = write_pattern_file(folder.path() / "legacy01.vmdk", 3 << 20).string();
  batch[3].run.edit().ami_id = "ami-0123456789abcdef0";
  endpoint.register_source_server("db01");
  endpoint.register_source_server("web01");
  endpoint.chaos(ChaosKind::throttle, 3);

  RealAWSOptions backend_options{.poll_interval = RealAWS::MIN_POLL_INTERVAL};
  backend_options.transport.endpoint_url = endpoint.url();
  backend_options.transport.retry.base_delay_s = 0.01;
  OrchestratorOptions options;
  options.target.vpc_id = "vpc-0a1b2c3d4e5f60001";
  options.target.subnet_id = "subnet-0000000000000a001";
  options.target.security_group_id = "sg-00000000000000002";
  options.target.import_bucket = LOOPBACK_BUCKET;
  options.concurrency = 4;
  // Cleared just before the engine exists, since the last check compares the retry count with this
  // run's refusals alone.
  reset_transport_stats();
  Orchestrator engine(std::make_shared<RealAWS>(LoopbackEndpoint::credentials(), backend_options), options);
  engine.start(batch);
  engine.wait();

  std::map<std::string, std::string> final_state;
  std::vector<std::string> errors;
  for (const Event& event : engine.events().drain()) {
    // Later events of a server overwrite earlier ones, so the map ends with the last state
    // reported under each uid.
    if (const auto* changed = std::get_if<ServerEvent>(&event)) {
      final_state[changed->snapshot.uid()] = to_string(changed->snapshot.state);
    }
    const auto* line = std::get_if<LogEvent>(&event);
    if (line && line->record.level == "ERROR") errors.push_back(line->record.message);
  }
  // Without this check a server that sent no event would be missing from the loop below and go
  // unnoticed.
  ASSERT_EQ(final_state.size(), batch.size());
  for (const auto& [uid, state] : final_state) EXPECT_EQ(state, "Migrated") << uid;
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();

  const LoopbackCounts counts = endpoint.counts();
  const long first_attempts = counts.attempts.at(1);
  const long throttled = counts.faults.count("throttle") ? counts.faults.at("throttle") : 0;
  // Keeps the next checks from passing on nothing: with 31 first attempts or more, at least 31 / 3
  // = 10 refusals are expected.
  EXPECT_GT(first_attempts, 30);
  EXPECT_EQ(throttled, first_attempts / 3) << "a third of the first attempts were refused";
  EXPECT_EQ(counts.retries(), throttled) << "each refusal retried once, nothing else retried";
  // No request needed a third attempt, so the retry of a refused request was not refused itself.
  EXPECT_EQ(counts.attempts.count(3), 0u);
  EXPECT_EQ(static_cast<long>(transport_stats().retries), throttled);
}

}  // namespace
}  // namespace varnmoor::testing
