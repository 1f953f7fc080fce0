// Which failures are worth another attempt, and the back-off between attempts.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "stdlib_aws/retry_rules.h"

namespace varnmoor {
namespace {

// Checks the retry rules as plain functions, without sending a request. Tables of cases cover
// which failures count as throttling and which operation names count as reads. backoff_delay()
// takes the jitter fraction as an argument, so its results can be compared exactly, whereas
// jittered_backoff() draws its own and is checked by range and spread.
TEST(RetryRules, ThrottlingIsKnownByCodeOrBy429) {
  struct Case {
    long status;
    std::string code;
    bool throttled;
  };
  const Case cases[] = {
      {400, "ThrottlingException", true},  {503, "RequestLimitExceeded", true}, {400, "TooManyRequestsException", true},
      {503, "SlowDown", true},             {400, "Throttling", true},           {429, "", true},
      {429, "AnythingElse", true},         {503, "ServiceUnavailable", false},  {500, "InternalError", false},
      {400, "throttling", false},          {400, "ThrottlingExceptionX", false}, {403, "AccessDenied", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(retry::is_throttling(c.status, c.code), c.throttled) << c.status << " " << c.code;
  }
}

TEST(RetryRules, OnlyOperationsThatReadAreSafeToSendAgain) {
  // The name alone decides, and a read verb must be followed by a further capitalised word:
  // "ec2.Describe" has nothing after the verb, and "ec2.Getaway" merely starts with the same
  // letters.
  const std::pair<const char*, bool> cases[] = {
      {"ec2.DescribeVpcs", true},        {"mgn.DescribeSourceServers", true}, {"mgn.ListApplications", true},
      {"sts.GetCallerIdentity", true},   {"s3.GetObject", true},              {"s3.HeadObject", true},
      {"ec2.RunInstances", false},       {"ec2.CreateSecurityGroup", false},  {"mgn.StartReplication", false},
      {"s3.PutObject", false},           {"s3.UploadPart 2", false},          {"s3.CompleteMultipartUpload", false},
      {"mgn.InitializeService", false},  {"ec2.Describe", false},             {"ec2.Getaway", false},
      {"request", false},                {"", false},
  };
  for (const auto& [what, safe] : cases) EXPECT_EQ(retry::changes_nothing(what), safe) << what;
}

TEST(RetryRules, BackOffDoublesUnderFullJitterAndIsCapped) {
  const RetryPolicy policy{.max_attempts = 5, .base_delay_s = 0.1, .max_delay_s = 0.5};
  // The bound after attempt n is base * 2^(n-1): 0.1, 0.2, 0.4, then capped at 0.5.
  const std::pair<int, double> bounds[] = {{1, 0.1}, {2, 0.2}, {3, 0.4}, {4, 0.5}, {40, 0.5}, {1000, 0.5}};
  // Attempts 40 and 1000 lie far beyond the policy's own limit and check that the cap still holds
  // where repeated doubling would overflow an integer.
  for (const auto& [attempt, bound] : bounds) {
    EXPECT_DOUBLE_EQ(retry::backoff_delay(policy, attempt, 0.0).count(), 0.0) << attempt;
    EXPECT_DOUBLE_EQ(retry::backoff_delay(policy, attempt, 0.5).count(), bound / 2) << attempt;
    // The fraction stays below 1, so the bound itself is not reached.
    EXPECT_LT(retry::backoff_delay(policy, attempt, 0.999999).count(), bound) << attempt;
  }
  // Drawn delays spread over the whole range rather than sitting at its top.
  double smallest = 1.0;
  double largest = 0.0;
  // After attempt 3 the bound is 0.1 * 4 = 0.4 s. The checks below ask for one draw in the lowest
  // quarter and one in the highest; with even draws, 200 of them miss a given quarter with a
  // chance of 0.75^200, practically nil.
  for (int i = 0; i < 200; ++i) {
    const double delay = retry::jittered_backoff(policy, 3).count();
    ASSERT_GE(delay, 0.0);
    ASSERT_LT(delay, 0.4);
    smallest = std::min(smallest, delay);
    largest = std::max(largest, delay);
  }
  EXPECT_LT(smallest, 0.1);
  EXPECT_GT(largest, 0.3);
}

TEST(RetryRules, InvocationIdsAreDistinctVersionFourUuids) {
  // The fixed 4 is the UUID's version digit, and [89ab] is the variant, whose top two bits are 10.
  const std::regex uuid_v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = retry::new_invocation_id();
    EXPECT_TRUE(std::regex_match(id, uuid_v4)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace varnmoor
