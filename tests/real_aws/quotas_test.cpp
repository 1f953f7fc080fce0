// The account's service quotas through the Service Quotas client, and the
// readiness check of a plan's waves against them, on the loopback endpoint.
#include <gtest/gtest.h>

#include "live_backend_fixture.h"
#include "orchestrator/readiness.h"
#include "support/one_shot_server.h"

namespace varnmoor::testing {
namespace {

// Both the account-level reads and the wave check use this code. The warning text expected further
// down spells out the same code as a literal, so a change here has to be made there too.
constexpr const char* STANDARD = "L-1216C47A";

class ServiceQuotas : public LiveBackendTest {
 protected:
  // Sets an applied value on the loopback endpoint, not in a backend. A backend keeps a quota it
  // has read, so a test has to call this before the backend that should see the value makes its
  // first read.
  static void apply(const char* code, double value) {
    endpoint().control("service-quotas", {{"ServiceCode", "ec2"}, {"QuotaCode", code}, {"Value", value}});
  }
};

// With nothing applied, one read costs two requests: GetServiceQuota first, then
// GetAWSDefaultServiceQuota for the fallback value.
TEST_F(ServiceQuotas, TheAppliedValueElseTheDefaultIsReadOnceAndKept) {
  auto aws = backend();
  EXPECT_EQ(aws->service_quota("ec2", STANDARD), 256.0);  // nothing applied: the default
  const auto sent = requests_of("GetServiceQuota");
  ASSERT_EQ(sent.size(), 1u);
  std::string amz_target;
  // HTTP header names are case-insensitive, so either spelling of the name is accepted. If neither
  // is present, the target stays empty and the comparison below fails.
  for (const Json& header : sent[0]["headers"]) {
    if (header[0] == "X-Amz-Target" || header[0] == "x-amz-target") amz_target = header[1];
  }
  EXPECT_EQ(amz_target, "ServiceQuotasV20190624.GetServiceQuota");
  // The body is compared as parsed JSON, so key order and spacing do not matter, but an extra or
  // missing field does.
  EXPECT_EQ(Json::parse(sent[0]["body"].get<std::string>()),
            (Json{{"ServiceCode", "ec2"}, {"QuotaCode", STANDARD}}));
  EXPECT_EQ(requests_of("GetAWSDefaultServiceQuota").size(), 1u);
  EXPECT_EQ(aws->service_quota("ec2", STANDARD), 256.0);
  // The count is still the two requests of the first read, so the second call was answered without
  // the network.
  EXPECT_EQ(request_count(), 2u) << "a quota read once is kept by the backend";

  apply("L-7295265B", 64);
  // A fresh backend and a different code mean that nothing kept from the reads above can supply
  // the answer.
  EXPECT_EQ(backend()->service_quota("ec2", "L-7295265B"), 64.0);
  // Requests accumulate over the whole test: the one counted here is the earlier fallback, and
  // this read added none.
  EXPECT_EQ(requests_of("GetAWSDefaultServiceQuota").size(), 1u) << "an applied value needs no default";
}

// A failed read throws instead of quietly returning the default. The service's own error code is
// passed on, while an answer that cannot be used gets a code from the backend.
TEST_F(ServiceQuotas, RefusalsAndBrokenAnswersFailWithTheirCode) {
  endpoint().fail_next("GetServiceQuota", 400, "AccessDeniedException",
                       "User is not authorized to perform: servicequotas:GetServiceQuota");
  try {
    backend()->service_quota("ec2", STANDARD);
    FAIL() << "a refused read must fail";
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "AccessDeniedException");
    // Calling rfind with position 0 can match only at the start, so this checks a prefix and
    // leaves the rest of the message free.
    EXPECT_EQ(std::string(error.what()).rfind("GetServiceQuota failed: servicequotas.GetServiceQuota failed (HTTP 400)", 0), 0u)
        << error.what();
  }
  // The status is 200, so the HTTP exchange itself succeeds. The failure has to come from reading
  // Value, which is a string here instead of a number.
  endpoint().control("fault", {{"operation", "GetServiceQuota"},
                               {"raw", {{"status", 200}, {"body", R"({"Quota": {"Value": "lots"}})"},
                                        {"content_type", "application/x-amz-json-1.1"}}}});
  try {
    backend()->service_quota("ec2", STANDARD);
    FAIL() << "an answer without a number must fail";
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "UnexpectedResponse");
  }
}

// The address follows from the wave, so servers of one wave share it: "a" and "b" both get
// 10.9.0.1. The two source CPUs are not what the quota check adds up: three servers would give 6,
// while the test expects 48, which is 16 for each m6i.4xlarge.
SourceServer planned(const std::string& name, int wave, const std::string& type) {
  SourceServer server{.hostname = name, .ip_address = "10.9.0." + std::to_string(wave)};
  server.wave = wave;
  server.target_instance_type = type;
  server.cpus = 2;
  server.ram_gb = 8;
  return server;
}

TEST_F(ServiceQuotas, AWaveBeyondTheAccountsQuotaIsWarnedOfAndOneWithinItIsNot) {
  // The value 40 lies between the running totals of 32 and 48. Wave 2 alone needs only 16, so a
  // warning for it shows that earlier waves are counted in.
  apply(STANDARD, 40);
  auto aws = backend();
  // Wave 1 runs 32 vCPUs (within 40); wave 2 adds 16 (48 running, beyond it).
  const auto warnings =
      quota_warnings({planned("a", 1, "m6i.4xlarge"), planned("b", 1, "m6i.4xlarge"), planned("c", 2, "m6i.4xlarge")},
                     TargetConfig{.region = "us-east-1"}, *aws);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Wave 2: with its instances the plan runs 48 vCPUs of Running On-Demand Standard", 0), 0u)
      << warnings[0];
  EXPECT_NE(warnings[0].find("above the account's quota of 40 (L-1216C47A in us-east-1"), std::string::npos);
  // Three servers in two waves draw on the same quota, which is read once for the whole plan.
  EXPECT_EQ(requests_of("GetServiceQuota").size(), 1u);
}

// An endpoint that never answered held a live run for minutes in the quota
// check alone (three attempts of a 60-second stall). The reads are advisory:
// they end within a few seconds and the rest are skipped with a warning, while
// the migration's own calls keep their time-outs and retries.
TEST(AdvisoryQuotaReads, ANeverAnsweringPeerIsSkippedWithAWarningWithinSeconds) {
  OneShotServer silent("", /*silent=*/true);
  RealAWSOptions options;
  options.transport.endpoint_url = "http://127.0.0.1:" + std::to_string(silent.port());
  RealAWS aws(LoopbackEndpoint::credentials(), options);
  const auto started = std::chrono::steady_clock::now();
  // The two instance types fall under different quotas, so two reads are due. The first runs into
  // the silent peer and the second is not tried, which gives one warning of each kind.
  const auto warnings = quota_warnings({planned("std", 1, "m6i.large"), planned("x", 1, "x2idn.16xlarge")},
                                       TargetConfig{.region = "us-east-1"}, aws);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].rfind("Could not read the account's quota of Running On-Demand Standard", 0), 0u) << warnings[0];
  EXPECT_NE(warnings[0].find("[NetworkError]"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[1].rfind("Skipped reading the account's quota of Running On-Demand X instances (L-7295265B) in "
                              "us-east-1: Service Quotas could not be reached; check it in the Service Quotas console",
                              0),
            0u)
      << warnings[1];
  // A single 60-second stall would already break this bound, so it fails as soon as the ordinary
  // time-out applies to even one attempt.
  EXPECT_LT(took, std::chrono::seconds(60)) << "a generous bound: the migration's own calls would take 180 s";

  // The short limits belong to the service-quotas client alone. The ec2 client of the same backend
  // is checked next to it, because shortening its limits would weaken the migration itself.
  EXPECT_EQ(aws.client("service-quotas")->retry_policy().max_attempts, 1);
  EXPECT_EQ(aws.client("service-quotas")->timeouts().stall, RealAWS::ADVISORY_STALL);
  EXPECT_EQ(aws.client("ec2")->retry_policy().max_attempts, RetryPolicy{}.max_attempts);
  EXPECT_EQ(aws.client("ec2")->timeouts().stall, HttpConnection::DEFAULT_TIMEOUT);
}

}  // namespace
}  // namespace varnmoor::testing
