// Retries as the AWS SDKs make them, against the loopback endpoint: which
// failures are sent again, how often, with which attempt headers, and that the
// final failure reaches the caller unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "provider/aws_error.h"
#include "stdlib_aws/stdlib_clients.h"
#include "stdlib_aws/transport_stats.h"
#include "support/loopback_endpoint.h"
#include "support/test_files.h"

namespace varnmoor {
namespace {

using testing::LoopbackEndpoint;
using testing::logged_header;

// Makes the loopback endpoint fail chosen operations, calls the clients, and reads the endpoint's
// request log to see what was sent. Faults are set before the call, through control("fault") or
// fail_next(). Afterwards requests_of() picks out one operation's entries, and
// expect_attempts_of_one_call() checks their numbering and their common invocation id. Loops that
// reuse the endpoint reset it before each case, since requests left from an earlier case would be
// counted too.
constexpr const char* MAIN_VPC = "vpc-0a1b2c3d4e5f60001";

// Shortens only the base delay and leaves the attempt limit at its default, which the tests below
// expect to be 3. With 0.01 s the waits after attempts 1 and 2 stay under 0.01 s and 0.02 s.
TransportOptions fast_retries(const std::string& url) {
  return TransportOptions{.endpoint_url = url, .retry = {.base_delay_s = 0.01}};
}

// The logged requests of one operation, in order.
std::vector<Json> requests_of(const LoopbackEndpoint& endpoint, const std::string& operation) {
  std::vector<Json> found;
  for (const Json& request : endpoint.requests()) {
    // Log order is kept because the callers take an entry's position as its attempt number.
    if (request["operation"] == operation) found.push_back(request);
  }
  return found;
}

// The attempts of one call: numbered 1..n out of `max`, all under one invocation id.
void expect_attempts_of_one_call(const std::vector<Json>& requests, int max) {
  // A set keeps one copy of equal ids, so three attempts of one call leave a single entry, and a
  // retry under a new id would make it two.
  std::set<std::string> invocations;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(logged_header(requests[i], "amz-sdk-request"),
              "attempt=" + std::to_string(i + 1) + "; max=" + std::to_string(max));
    invocations.insert(logged_header(requests[i], "amz-sdk-invocation-id"));
  }
  EXPECT_EQ(invocations.size(), 1u);
  // A UUID in text form has 32 hex digits and 4 hyphens.
  EXPECT_EQ(invocations.begin()->size(), 36u);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own endpoint and
// clients. Members are initialised in the order they are declared: endpoint must stay above
// clients, whose initialiser asks it for its URL.
class Retries : public ::testing::Test {
 protected:
  LoopbackEndpoint endpoint;
  testing::TempFolder folder;
  StdlibClients clients = stdlib_clients(LoopbackEndpoint::credentials(), fast_retries(endpoint.url()));
};

TEST_F(Retries, ThrottlingAlwaysAndServerFailuresOnlyWhereSafe) {
  const auto small_file = testing::write_pattern_file(folder.path() / "small.raw", 1000);
  const Json run_args = {{"ImageId", "ami-0123456789abcdef0"}, {"InstanceType", "t3.micro"}};
  // The two launches differ only in ClientToken, so a different number of attempts can come only
  // from the token.
  Json run_with_token = run_args;
  run_with_token["ClientToken"] = "varnmoor-launch-web01";
  const Json group_args = {{"GroupName", "migrated"}, {"Description", "d"}, {"VpcId", MAIN_VPC}};

  struct Case {
    std::string name;
    // The operation named here is also the one whose requests are counted afterwards. A case may
    // therefore call initialize_service() first without changing its count.
    Json fault;  // for /_control/fault; names the operation
    std::function<void()> call;
    // Requests expected for the faulted operation: 2 when the first fails and the second succeeds,
    // 1 when the first failure is final.
    long attempts;
    std::string error;  // the exact message, a prefix for network errors; empty: the call succeeds
    std::string code;
  };
  const auto service_error = [](const char* operation, int status, const char* code, const char* message) {
    return Json{{"operation", operation}, {"status", status}, {"code", code}, {"message", message}};
  };
  const auto drop = [](const char* operation) { return Json{{"operation", operation}, {"drop", true}}; };
  // The lambdas in the table capture this by reference and run before the test body ends.
  const auto& c = clients;
  // The status alone does not decide. A 503 with RequestLimitExceeded on CreateSecurityGroup is
  // throttling and gives 2 attempts, while a 503 with ServiceUnavailable on StartReplication is a
  // server failure on a change and gives 1. Rows that stop after the attempts leave error and code
  // empty, which means the call has to succeed.
  const Case cases[] = {
      // Throttled requests were refused before anything happened: sent again, changes included.
      {"ec2 throttle on a change", service_error("CreateSecurityGroup", 503, "RequestLimitExceeded", "Request limit exceeded."),
       [&] { c.ec2->create_security_group(group_args); }, 2},
      {"ec2 throttle on a read", service_error("DescribeVpcs", 503, "RequestLimitExceeded", "Request limit exceeded."),
       [&] { c.ec2->describe_vpcs(); }, 2},
      {"sts throttle", service_error("GetCallerIdentity", 400, "Throttling", "Rate exceeded"),
       [&] { c.sts->get_caller_identity(); }, 2},
      {"mgn throttle on a change", service_error("InitializeService", 429, "ThrottlingException", "Rate exceeded"),
       [&] { c.mgn->initialize_service(); }, 2},
      {"mgn throttle by code alone", service_error("DescribeJobs", 400, "TooManyRequestsException", "Slow down"),
       [&] { c.mgn->initialize_service(); c.mgn->describe_jobs(); }, 2},
      {"s3 throttle on an upload", service_error("PutObject", 503, "SlowDown", "Please reduce your request rate."),
       [&] { c.s3->upload_file(small_file, testing::LOOPBACK_BUCKET, "vmie/a.raw"); }, 2},
      {"429 with any code", service_error("CreateKeyPair", 429, "RateExceeded", "Too many"),
       [&] { c.ec2->create_key_pair({{"KeyName", "k1"}}); }, 2},
      // 5xx and dropped connections: sent again only when sending again cannot change more.
      {"5xx on a read", service_error("DescribeSubnets", 500, "InternalError", "An internal error has occurred."),
       [&] { c.ec2->describe_subnets(); }, 2},
      {"mgn 503 on a listing", service_error("DescribeSourceServers", 503, "ServiceUnavailable", "Try later"),
       [&] { c.mgn->initialize_service(); c.mgn->describe_source_servers(); }, 2},
      {"drop on a read", drop("DescribeVpcs"), [&] { c.ec2->describe_vpcs(); }, 2},
      {"drop on the caller identity", drop("GetCallerIdentity"), [&] { c.sts->get_caller_identity(); }, 2},
      {"5xx on a launch with a client token",
       service_error("RunInstances", 500, "InternalError", "An internal error has occurred."),
       [&] { c.ec2->run_instances(run_with_token); }, 2},
      {"drop on a launch with a client token", drop("RunInstances"), [&] { c.ec2->run_instances(run_with_token); }, 2},
      // The same bytes PUT again to the same key leave the same object.
      {"5xx on an upload", service_error("PutObject", 500, "InternalError", "Try again"),
       [&] { c.s3->upload_file(small_file, testing::LOOPBACK_BUCKET, "vmie/b.raw"); }, 2},
      {"drop on an upload", drop("PutObject"),
       [&] { c.s3->upload_file(small_file, testing::LOOPBACK_BUCKET, "vmie/c.raw"); }, 2},
      {"5xx on a change", service_error("CreateSecurityGroup", 500, "InternalError", "An internal error has occurred."),
       [&] { c.ec2->create_security_group(group_args); }, 1,
       "ec2.CreateSecurityGroup failed (HTTP 500): InternalError - An internal error has occurred.", "InternalError"},
      {"mgn 503 on a start", service_error("StartReplication", 503, "ServiceUnavailable", "Try later"),
       [&] { c.mgn->start_replication({{"sourceServerID", "s-1234567890abcdef0"}}); }, 1,
       "mgn.StartReplication failed (HTTP 503): ServiceUnavailable - Try later", "ServiceUnavailable"},
      {"5xx on a launch without a token", service_error("RunInstances", 500, "InternalError", "Boom"),
       [&] { c.ec2->run_instances(run_args); }, 1, "ec2.RunInstances failed (HTTP 500): InternalError - Boom",
       "InternalError"},
      {"drop on a change", drop("CreateKeyPair"), [&] { c.ec2->create_key_pair({{"KeyName", "k2"}}); }, 1,
       "network error calling ec2 ec2.CreateKeyPair: ", "NetworkError"},
      // A refusal that is neither throttling nor a server failure is final, reads included.
      {"4xx on a read", service_error("DescribeVpcs", 403, "UnauthorizedOperation", "Not allowed"),
       [&] { c.ec2->describe_vpcs(); }, 1, "ec2.DescribeVpcs failed (HTTP 403): UnauthorizedOperation - Not allowed",
       "UnauthorizedOperation"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    endpoint.reset();
    endpoint.control("fault", k.fault);
    try {
      k.call();
      // Only a call that did not throw gets here, so a row with an expected error fails at this
      // point.
      EXPECT_TRUE(k.error.empty()) << "no failure";
    } catch (const AWSError& error) {
      const std::string message = error.what();
      if (k.code == "NetworkError") {
        // rfind with position 0 tests for a prefix. The rest of a network error's message is left
        // open, while service errors are compared whole.
        EXPECT_EQ(message.rfind(k.error, 0), 0u) << message;
      } else {
        // For a row that should succeed k.error is empty, so an unexpected AWSError fails here and
        // shows its message.
        EXPECT_EQ(message, k.error);
      }
      EXPECT_EQ(error.code(), k.code);
    }
    const auto sent = requests_of(endpoint, k.fault["operation"]);
    EXPECT_EQ(static_cast<long>(sent.size()), k.attempts);
    // The header gives the policy's limit, not the number of attempts made: a change that is sent
    // once still carries "attempt=1; max=3".
    expect_attempts_of_one_call(sent, 3);
  }
}

TEST_F(Retries, ThreeFailuresInARowEndWithTheLastOneUnchanged) {
  // Three faults use up exactly the three attempts. With only two, the last attempt would succeed
  // and there would be no error to compare.
  for (int i = 0; i < 3; ++i) endpoint.fail_next("DescribeVpcs", 503, "RequestLimitExceeded", "Request limit exceeded.");
  // The counters are read through free functions and not from a client, so they are cleared right
  // before the call they should describe.
  reset_transport_stats();
  try {
    clients.ec2->describe_vpcs();
    ADD_FAILURE() << "no failure";
  } catch (const AWSError& error) {
    EXPECT_STREQ(error.what(), "ec2.DescribeVpcs failed (HTTP 503): RequestLimitExceeded - Request limit exceeded.");
    EXPECT_EQ(error.code(), "RequestLimitExceeded");
  }
  const TransportStats stats = transport_stats();
  EXPECT_EQ(stats.attempts, 3u);
  // The first send is an attempt but not a retry, so three attempts make two retries.
  EXPECT_EQ(stats.retries, 2u);
  const auto throttled = requests_of(endpoint, "DescribeVpcs");
  ASSERT_EQ(throttled.size(), 3u);
  expect_attempts_of_one_call(throttled, 3);

  // Dropped three times: a network error after the third attempt.
  for (int i = 0; i < 3; ++i) endpoint.control("fault", {{"operation", "DescribeSubnets"}, {"drop", true}});
  try {
    clients.ec2->describe_subnets();
    ADD_FAILURE() << "no failure";
  } catch (const AWSError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("network error calling ec2 ec2.DescribeSubnets: ", 0), 0u) << error.what();
    EXPECT_EQ(error.code(), "NetworkError");
  }
  EXPECT_EQ(requests_of(endpoint, "DescribeSubnets").size(), 3u);

  // The next call is a new invocation, from attempt 1 again.
  clients.ec2->describe_vpcs();
  // The log has not been reset, so it holds the three throttled attempts and then the new call at
  // index 3. The size is asserted before that index is used.
  const auto all = requests_of(endpoint, "DescribeVpcs");
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(logged_header(all[3], "amz-sdk-request"), "attempt=1; max=3");
  EXPECT_NE(logged_header(all[3], "amz-sdk-invocation-id"), logged_header(all[0], "amz-sdk-invocation-id"));
}

TEST_F(Retries, TheRetryPolicyBoundsTheAttempts) {
  struct Case {
    RetryPolicy policy;
    // Requests expected with three faults queued: the policy's limit, but at most 4, because the
    // fourth attempt succeeds. Limits of 1, 2 and 5 therefore give 1, 2 and 4.
    long attempts;
  };
  // A policy of one attempt, and the clients built from a bare endpoint URL, send each request once.
  const Case cases[] = {{{.max_attempts = 1}, 1}, {{.max_attempts = 2, .base_delay_s = 0.01}, 2},
                        {{.max_attempts = 5, .base_delay_s = 0.01}, 4}};
  for (const Case& c : cases) {
    endpoint.reset();
    for (int i = 0; i < 3; ++i) endpoint.fail_next("DescribeKeyPairs", 503, "RequestLimitExceeded", "slow");
    // The policy is handed over when the client is constructed, so each case builds its own client
    // and does not use the fixture's.
    const StdEC2 ec2(LoopbackEndpoint::credentials(), TransportOptions{.endpoint_url = endpoint.url(), .retry = c.policy});
    // Three faults stand in the way, so only a call allowed a fourth attempt gets a good answer.
    const bool succeeds = c.attempts > 3;
    if (succeeds) {
      EXPECT_NO_THROW(ec2.describe_key_pairs());
    } else {
      EXPECT_THROW(ec2.describe_key_pairs(), AWSError);
    }
    const auto sent = requests_of(endpoint, "DescribeKeyPairs");
    EXPECT_EQ(static_cast<long>(sent.size()), c.attempts) << c.policy.max_attempts;
    // The limit in the header follows the policy: the last case says max=5 although only four
    // requests were sent.
    expect_attempts_of_one_call(sent, c.policy.max_attempts);
  }
  endpoint.reset();
  // One fault is enough here. A second attempt would succeed, so the exception already shows that
  // none was made.
  endpoint.fail_next("DescribeKeyPairs", 503, "RequestLimitExceeded", "slow");
  EXPECT_THROW(stdlib_clients(LoopbackEndpoint::credentials(), endpoint.url()).ec2->describe_key_pairs(), AWSError);
  const auto sent = requests_of(endpoint, "DescribeKeyPairs");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(logged_header(sent[0], "amz-sdk-request"), "attempt=1; max=1");
}

TEST_F(Retries, AClientTokenIsSentAndLaunchesOnceAcrossAttempts) {
  // The fault applies to one request, so the first launch loses its connection and the second gets
  // the answer.
  endpoint.control("fault", {{"operation", "RunInstances"}, {"drop", true}});
  const Json launched = clients.ec2->run_instances(
      {{"ImageId", "ami-0123456789abcdef0"}, {"InstanceType", "t3.micro"}, {"ClientToken", "varnmoor-web01"}});
  ASSERT_EQ(launched["Instances"].size(), 1u);
  const auto sent = requests_of(endpoint, "RunInstances");
  ASSERT_EQ(sent.size(), 2u);
  for (const Json& request : sent) {
    // Both attempts have to carry the same token, since that is what lets the receiver recognise
    // the second as the same launch.
    EXPECT_NE(request["body"].get<std::string>().find("&ClientToken=varnmoor-web01"), std::string::npos);
  }
  // Two launch requests were logged, so their number cannot show a single launch. The endpoint's
  // own list of instances does.
  EXPECT_EQ(endpoint.control("state")["ec2"]["instances"].size(), 1u);
}

}  // namespace
}  // namespace varnmoor
