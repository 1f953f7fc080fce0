// The C++ side of the loopback endpoint: the typed control calls must mean
// what the endpoint documents, and the TLS mode must hand out a usable CA file.
#include "support/loopback_endpoint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "stdlib_aws/http_connection.h"
#include "stdlib_aws/std_ec2.h"

namespace varnmoor::testing {
namespace {

// An unsigned STS request: injected failures come before the signature check,
// so it shows the injection; otherwise it is refused as unsigned.
HttpResponse unsigned_sts_call(const LoopbackEndpoint& endpoint, const std::string& attempt_header = "") {
  const std::string host = "127.0.0.1:" + std::to_string(endpoint.port());
  HeaderMap headers{{"Host", host}, {"Content-Type", "application/x-www-form-urlencoded"}};
  if (!attempt_header.empty()) headers["amz-sdk-request"] = attempt_header;
  return HttpConnection("http", host).exchange("POST", "/", headers,
                                               RequestBody::from_bytes("Action=GetCallerIdentity&Version=2011-06-15"));
}

bool has_code(const HttpResponse& answer, const std::string& code) {
  return answer.body.find("<Code>" + code + "</Code>") != std::string::npos;
}

TEST(LoopbackEndpointHelper, ChaosRulesAndCountsAreTyped) {
  LoopbackEndpoint endpoint;
  endpoint.chaos(ChaosKind::throttle, 2, {"GetCallerIdentity"});
  endpoint.chaos(ChaosKind::server_error, 1, {"DescribeVpcs"});  // another operation: no effect here
  const HttpResponse first = unsigned_sts_call(endpoint);
  const HttpResponse second = unsigned_sts_call(endpoint);
  const HttpResponse retried = unsigned_sts_call(endpoint, "attempt=2; max=3");  // not counted by the rule
  EXPECT_TRUE(has_code(first, "MissingAuthenticationToken")) << first.body;
  EXPECT_EQ(second.status, 400);
  EXPECT_TRUE(has_code(second, "Throttling")) << second.body;
  EXPECT_TRUE(has_code(retried, "MissingAuthenticationToken")) << retried.body;

  LoopbackCounts counts = endpoint.counts();
  EXPECT_EQ(counts.operation("GetCallerIdentity"), 3);
  EXPECT_EQ(counts.operation("DescribeVpcs"), 0);
  EXPECT_EQ(counts.requests(), 3);
  EXPECT_EQ(counts.retries(), 1);
  EXPECT_EQ(counts.attempts, (std::map<int, long>{{1, 2}, {2, 1}}));
  EXPECT_EQ(counts.faults, (std::map<std::string, long>{{"throttle", 1}}));
  EXPECT_GE(counts.connections, 1);
  EXPECT_EQ(counts.tls_connections, 0);

  endpoint.clear_chaos();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(has_code(unsigned_sts_call(endpoint), "MissingAuthenticationToken"));
  endpoint.chaos(ChaosKind::drop, 1);
  EXPECT_THROW(unsigned_sts_call(endpoint), NetworkFailure);
  EXPECT_EQ(endpoint.counts().faults.at("drop"), 1);
  endpoint.reset();
  EXPECT_EQ(endpoint.counts().requests(), 0);
  EXPECT_TRUE(has_code(unsigned_sts_call(endpoint), "MissingAuthenticationToken"));  // reset cleared the rule
}

TEST(LoopbackEndpointHelper, SourceServersAgentsAndSettings) {
  LoopbackEndpoint endpoint;
  const std::string id = endpoint.register_source_server("web01", "DISCOVERED");
  EXPECT_EQ(id.rfind("s-", 0), 0u);
  endpoint.register_agents({"db01", "app01"}, 2);
  const Json mgn = endpoint.control("state")["mgn"];
  ASSERT_EQ(mgn["source_servers"].size(), 1u);
  EXPECT_EQ(mgn["source_servers"][0]["sourceServerID"], id);
  EXPECT_EQ(mgn["source_servers"][0]["lifeCycle"]["state"], "DISCOVERED");
  EXPECT_EQ(mgn["waiting_agents"], Json::parse(R"([{"hostname":"db01","state":"NOT_READY","due":2},
                                                   {"hostname":"app01","state":"NOT_READY","due":2}])"));

  const Json settings = endpoint.configure({{"mgn_sync_polls", 5}, {"log_requests", false}});
  EXPECT_EQ(settings["mgn_sync_polls"], 5);
  EXPECT_EQ(settings["log_requests"], false);
  EXPECT_THROW(endpoint.configure({{"mgn_sync_poll", 5}}), std::runtime_error);  // a misspelt setting is refused
}

// A launch of `host` with a client token, as the live backend sends one.
Json launch_request(const std::string& host, const std::string& token) {
  return {{"ImageId", "ami-0123456789abcdef0"}, {"InstanceType", "t3.micro"}, {"MinCount", 1}, {"MaxCount", 1},
          {"ClientToken", token},
          {"TagSpecifications", Json::array({{{"ResourceType", "instance"},
                                              {"Tags", Json::array({{{"Key", "Name"}, {"Value", host}}})}}})}};
}

TEST(LoopbackEndpointHelper, KillPointsLostAnswersAndCreatedCountsAreTyped) {
  LoopbackEndpoint endpoint;
  const StdEC2 ec2(LoopbackEndpoint::credentials(), single_attempt_options(endpoint.url()));

  // A lost answer: the account launched, the client heard nothing; the resend adopts the launch.
  endpoint.lose_next_answer("RunInstances", "web01");
  ec2.run_instances(launch_request("db01", "t-db01"));  // another server: not the one the fault waits for
  EXPECT_ANY_THROW(ec2.run_instances(launch_request("web01", "t-web01")));
  EXPECT_EQ(endpoint.created("instances", "web01"), 1);
  ec2.run_instances(launch_request("web01", "t-web01"));
  EXPECT_EQ(endpoint.created("launches", "web01"), 1);
  EXPECT_EQ(endpoint.created("launches", "db01"), 1);
  EXPECT_EQ(endpoint.created("launches", "app01"), 0);

  // A kill point: after the second web01 launch the world stops; what comes next waits and is dropped.
  const int hold = endpoint.hold("RunInstances", 1, "web01");
  ec2.run_instances(launch_request("web01", "t-web01"));
  ec2.run_instances(launch_request("web01", "t-web01-second"));
  endpoint.wait_for_hold(hold);
  std::exception_ptr waited;
  std::thread next([&] {
    try {
      ec2.describe_vpcs();
    } catch (...) {
      waited = std::current_exception();
    }
  });
  endpoint.wait_for_hold(hold, 1);
  EXPECT_EQ(endpoint.release_hold(), 1);
  next.join();
  ASSERT_TRUE(waited);  // its connection was closed unanswered
  EXPECT_EQ(endpoint.counts().operation("DescribeVpcs"), 0);  // the account never saw it
  EXPECT_EQ(endpoint.created()["instances"]["total"], 3);
  EXPECT_NO_THROW(ec2.describe_vpcs());
}

TEST(LoopbackEndpointHelper, HttpsModeHandsOutTheAuthorityAndKeepsControlPlain) {
  std::filesystem::path folder;
  {
    LoopbackEndpoint endpoint(LoopbackTransport::https);
    EXPECT_TRUE(endpoint.tls());
    EXPECT_EQ(endpoint.url(), "https://127.0.0.1:" + std::to_string(endpoint.port()));
    std::ifstream file(endpoint.ca_bundle());
    std::stringstream pem;
    pem << file.rdbuf();
    EXPECT_EQ(pem.str().rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    EXPECT_EQ(endpoint.counts().connections, 0);  // control calls over plain HTTP work and are not counted
    const HttpResponse plain = unsigned_sts_call(endpoint);
    EXPECT_TRUE(has_code(plain, "HttpsRequired")) << plain.body;
    folder = std::filesystem::path(endpoint.ca_bundle()).parent_path();
  }
  EXPECT_FALSE(std::filesystem::exists(folder));

  LoopbackEndpoint legacy({"--tls"});  // the older spelling selects the same mode
  EXPECT_TRUE(legacy.tls());
  EXPECT_FALSE(legacy.ca_bundle().empty());
  EXPECT_TRUE(LoopbackEndpoint().ca_bundle().empty());
}

}  // namespace
}  // namespace varnmoor::testing
