#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "sim_fixture.h"

namespace varnmoor {
namespace {

using namespace varnmoor::testing;

TEST(SimulatedAccount, ClampsSpeedAndFailureRate) {
  struct Case {
    double rate, speed, expected_rate, expected_speed;
  } cases[] = {{1.5, 0.0, 1.0, 0.1}, {-0.5, -3.0, 0.0, 0.1}, {0.25, 60.0, 0.25, 60.0}};
  for (const auto& c : cases) {
    SimulatedAWS sim(Credentials{}, SimulatorOptions{.failure_rate = c.rate, .speed = c.speed});
    EXPECT_EQ(sim.failure_rate(), c.expected_rate);
    EXPECT_EQ(sim.speed(), c.expected_speed);
  }
  EXPECT_EQ(SimulatedAWS(Credentials{}).speed(), 8.0);
}

TEST(SimulatedAccount, ConnectionTestChecksTheKeysInOrder) {
  struct Case {
    const char* key;
    const char* secret;
    const char* token;
    const char* message;
  } cases[] = {
      {"", "wJalrXUtnFEMI/K7MDENG/bPxRfiCY", "",
       "Access key ID must start with AKIA (long-term) or ASIA (temporary). Got 'empty...'"},
      {"XYZW0000", "wJalrXUtnFEMI/K7MDENG/bPxRfiCY", "",
       "Access key ID must start with AKIA (long-term) or ASIA (temporary). Got 'XYZW...'"},
      {"akiaLOWER", "wJalrXUtnFEMI/K7MDENG/bPxRfiCY", "",
       "Access key ID must start with AKIA (long-term) or ASIA (temporary). Got 'akia...'"},
      {"AKIAIOSFODNN7EXAMPLE", "1234567890123456789", "", "Secret access key looks too short to be valid"},
      {"AKIAIOSFODNN7EXAMPLE", "12345678901234567890", "token",
       "A session token was supplied but the access key ID is not a temporary (ASIA) key. Temporary keys, secrets "
       "and session tokens must come from the same STS response."},
  };
  for (const auto& c : cases) {
    SimulatedAWS sim(Credentials{c.key, c.secret, c.token, "eu-west-2", ""},
                     SimulatorOptions{.latency_scale = 0.0});
    try {
      sim.test_connection();
      ADD_FAILURE() << c.key << " passed";
    } catch (const AWSError& error) {
      EXPECT_EQ(error.code(), "ValidationError");
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_NE(sim.api_calls().at(0).find("sts.get_caller_identity"), std::string::npos) << "journaled even on failure";
  }
}

TEST(SimulatedAccount, ConnectionTestAnswersTheSimulatedIdentity) {
  SimulatedAWS sim(Credentials{"ASIAEXAMPLE", "12345678901234567890", "token", "eu-west-2", ""},
                   SimulatorOptions{.latency_scale = 0.0});
  const AccountInfo account = sim.test_connection();
  EXPECT_EQ(account.account_id, "123456789012");
  EXPECT_EQ(account.arn, "arn:aws:sts::123456789012:assumed-role/MigrationOperator/migrator");
  EXPECT_EQ(account.user_id, "AROASIMULATED:session");
  EXPECT_EQ(account.region, "eu-west-2");
  EXPECT_TRUE(account.identity_ok);
  EXPECT_EQ(account.detail, "Simulated identity - no real AWS calls were made.");
  EXPECT_TRUE(std::regex_match(sim.api_calls().at(0), std::regex(R"(\d\d:\d\d:\d\d sts\.get_caller_identity)")));
}

TEST(SimulatedAccount, ListsTheSeedNetwork) {
  auto sim = fast_simulator();
  const auto vpcs = sim->list_vpcs();
  ASSERT_EQ(vpcs.size(), 3u);
  EXPECT_EQ(vpcs[2], (VpcInfo{"vpc-0a1b2c3d4e5f60003", "172.31.0.0/16", "default", true}));
  const auto subnets = sim->list_subnets("vpc-0a1b2c3d4e5f60001");
  ASSERT_EQ(subnets.size(), 3u);
  EXPECT_EQ(subnets[2].name, "prod-staging-mgn");
  EXPECT_EQ(sim->list_subnets("vpc-0a1b2c3d4e5f60003").at(0).free_ips, 4091);
  EXPECT_EQ(sim->list_security_groups("vpc-0a1b2c3d4e5f60001").at(1).name, "mgn-replication-sg");
  EXPECT_TRUE(sim->list_subnets("vpc-unknown").empty());
  EXPECT_TRUE(sim->list_security_groups("vpc-unknown").empty());
  EXPECT_EQ(sim->list_key_pairs(), (std::vector<KeyPairInfo>{{"prod-migration-key", "key-0a1b2c3d4e5f60001"}}));
  const auto regions = sim->list_regions();
  ASSERT_EQ(regions.size(), 26u);
  EXPECT_EQ(regions.front(), "us-east-1");
  EXPECT_EQ(regions.back(), "il-central-1");
}

TEST(SimulatedAccount, CreatesSecurityGroupsPerVpc) {
  auto sim = fast_simulator();
  const std::vector<SecurityGroupRule> rules = {{"tcp", 22, 22, "0.0.0.0/0", "migrated 22"},
                                                {"tcp", 443, 443, "10.0.0.0/8", "migrated 443"}};
  const auto group = sim->create_security_group("web", "", "vpc-0a1b2c3d4e5f60001", rules);
  EXPECT_EQ(group, (SecurityGroupInfo{"sg-0sim-00000001", "web", "vpc-0a1b2c3d4e5f60001", "web"}));
  EXPECT_EQ(sim->list_security_groups("vpc-0a1b2c3d4e5f60001").back(), group);

  const auto calls = sim->api_calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_NE(calls[1].find("ec2.authorize_security_group_ingress(tcp 22-22"), std::string::npos) << calls[1];
  EXPECT_NE(calls[2].find("443-443 from 10.0.0.0/8"), std::string::npos) << calls[2];

  try {
    sim->create_security_group("web", "again", "vpc-0a1b2c3d4e5f60001", {});
    ADD_FAILURE();
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "InvalidGroup.Duplicate");
    EXPECT_STREQ(error.what(), "The security group 'web' already exists in vpc-0a1b2c3d4e5f60001");
  }
  EXPECT_NO_THROW(sim->create_security_group("web", "", "vpc-0a1b2c3d4e5f60002", {}));
  const auto stray = sim->create_security_group("lonely", "desc", "vpc-not-listed", {});
  EXPECT_EQ(sim->list_security_groups("vpc-not-listed"), std::vector<SecurityGroupInfo>{stray});
  try {
    sim->create_security_group("x", "", "", {});
    ADD_FAILURE();
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "InvalidParameterValue");
    EXPECT_STREQ(error.what(), "VpcId is required to create a security group");
  }
}

TEST(SimulatedAccount, IdentifiersShareOneCounterAcrossKinds) {
  auto sim = fast_simulator();
  EXPECT_EQ(sim->create_security_group("a", "", "vpc-1", {}).group_id, "sg-0sim-00000001");
  const auto pair = sim->create_key_pair("deploy");
  EXPECT_EQ(pair.at("KeyPairId"), "key-0sim-00000002");
  EXPECT_EQ(pair.at("KeyName"), "deploy");
  EXPECT_EQ(pair.at("KeyFingerprint"), "aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99");
  const std::string& pem = pair.at("KeyMaterial");
  EXPECT_EQ(pem.size(), 95u);
  EXPECT_EQ(std::count(pem.begin(), pem.end(), '\n'), 2);
  EXPECT_TRUE(pem.starts_with("-----BEGIN RSA PRIVATE KEY-----\n"));
  EXPECT_NE(pem.find("SIMULATED"), std::string::npos);
  for (int i = 0; i < 23; ++i) sim->create_key_pair("k" + std::to_string(i));
  EXPECT_EQ(sim->create_security_group("z", "", "vpc-1", {}).group_id, "sg-0sim-0000001a");
}

TEST(SimulatedAccount, DuplicateKeyPairIsRefusedAndListedOnce) {
  auto sim = fast_simulator();
  sim->create_key_pair("ops");
  try {
    sim->create_key_pair("ops");
    ADD_FAILURE();
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "InvalidKeyPair.Duplicate");
    EXPECT_STREQ(error.what(), "Key pair 'ops' already exists");
  }
  const auto pairs = sim->list_key_pairs();
  EXPECT_EQ(std::count_if(pairs.begin(), pairs.end(), [](const KeyPairInfo& k) { return k.name == "ops"; }), 1);
}

TEST(SimulatedAccount, StopFailsWaitsButNotListings) {
  auto sim = fast_simulator();
  SourceServer server = make_server("h");
  sim->request_stop();
  try {
    sim->vmie_upload_image(server, "bucket");
    ADD_FAILURE();
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "Cancelled");
    EXPECT_STREQ(error.what(), "operation cancelled by operator");
  }
  EXPECT_EQ(sim->list_vpcs().size(), 3u);
  sim->resume();
  EXPECT_EQ(sim->vmie_upload_image(server, "bucket"), "vmie/h.ova");
}

TEST(SimulatedAccount, StopInterruptsAWaitInProgress) {
  SimulatedAWS sim(valid_credentials(), SimulatorOptions{.speed = 1.0, .latency_scale = 0.0});
  SourceServer server = make_server("h");
  std::thread stopper([&] {
    sleep_seconds(0.1);
    sim.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(sim.vmie_upload_image(server, "bucket"), AWSError);  // 90 s at speed 1
  stopper.join();
  // Well before the 90 s the wait would take: stopped, not run out, even on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(45));
}

TEST(SimulatedAccount, CallbackErrorLeavesTheWaitWithItsCode) {
  SimulatedAWS sim(valid_credentials(), SimulatorOptions{.speed = 1.0, .latency_scale = 0.0});
  SourceServer server = make_server("h");
  int calls = 0;
  try {
    sim.mgn_wait_for_agent(server, [&](const std::string&, double) {
      if (++calls == 3) throw AWSError("stop now", "Cancelled");
    });
    ADD_FAILURE();
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "Cancelled");
  }
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(sim.source_record(server.run->mgn_source_server_id)["lifeCycle"]["state"], "PENDING_INSTALLATION");
}

TEST(SimulatedAccount, AgentWaitLabelsCoverQuartersAndEndAtHundred) {
  // 60 simulated seconds at speed 150 last 0.4 s: forty 10 ms slices.
  SimulatedAWS sim(valid_credentials(), stepped_options(150.0));
  SourceServer server = make_server("h");
  ProgressLog progress;
  const Json record = sim.mgn_wait_for_agent(server, progress.callback());
  ASSERT_GT(progress.calls.size(), 10u);
  const char* labels[] = {"Agent download", "Agent install", "Agent authenticate", "Agent first contact"};
  for (std::size_t i = 0; i + 1 < progress.calls.size(); ++i) {
    const auto& [label, percent] = progress.calls[i];
    EXPECT_LE(percent, 99.0);
    EXPECT_EQ(label, labels[std::min(3, static_cast<int>(percent / 25.0))]) << percent;
  }
  EXPECT_EQ(progress.calls.back(), std::make_pair(std::string("Agent first contact"), 100.0));
  EXPECT_EQ(record["lifeCycle"]["state"], "NOT_READY");
  EXPECT_TRUE(record["lifeCycle"].contains("firstByteDateTime"));
}

TEST(SimulatedAccount, ServesManyThreadsAtOnce) {
  auto sim = fast_simulator(0.3);
  std::vector<std::thread> threads;
  std::atomic<int> completed{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        SourceServer server = make_server("host-" + std::to_string(t) + "-" + std::to_string(i), 20);
        try {
          sim->mgn_start_replication(server);
          sim->mgn_wait_for_replication(server);
          const auto job = sim->mgn_wait_for_job(sim->mgn_start_test(server));
          sim->describe_instance(job.instances.at(0));
          ++completed;
        } catch (const AWSError& error) {
          EXPECT_EQ(error.code(), "SimulatedFailure");
        }
        sim->list_vpcs();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(sim->mgn_list_source_servers().size(), 30u);
  EXPECT_GT(completed.load(), 0);
}

}  // namespace
}  // namespace varnmoor
