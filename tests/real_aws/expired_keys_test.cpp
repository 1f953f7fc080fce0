// Temporary keys typed into the window cannot be renewed: when AWS answers
// that they expired, the failure says so and says what to do, after one
// request (the transport only sends again for keys it can renew).
#include "live_backend_fixture.h"

#include "provider/aws_error.h"

namespace varnmoor::testing {
namespace {

class ExpiredKeys : public LiveBackendTest {};

TEST_F(ExpiredKeys, TypedTemporaryKeysThatExpiredSaySoAndWhatToDo) {
  Credentials typed;
  typed.access_key_id = "ASIALOOPBACKTEMPORARY";
  typed.secret_access_key = "loopback-temporary-secret";
  typed.session_token = "typed-in-token";
  struct Case {
    const char* operation;
    int status;
    const char* code;
    std::function<void(RealAWS&)> call;
    const char* prefix;
  };
  const Case cases[] = {
      {"GetCallerIdentity", 400, "ExpiredToken", [](RealAWS& aws) { aws.test_connection(); },
       "STS GetCallerIdentity failed: "},
      {"DescribeVpcs", 400, "RequestExpired", [](RealAWS& aws) { aws.list_vpcs(); }, "DescribeVpcs failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    endpoint().control("reset", Json::object());
    endpoint().fail_next(c.operation, c.status, c.code, "The security token included in the request is expired");
    auto aws = backend(typed);
    try {
      c.call(*aws);
      ADD_FAILURE() << "the refusal did not reach the caller";
    } catch (const AWSError& error) {
      EXPECT_EQ(error.code(), c.code);
      const std::string message = error.what();
      EXPECT_TRUE(message.starts_with(c.prefix)) << message;
      EXPECT_NE(message.find("The temporary credentials (the session token) have expired and cannot be renewed "
                             "here: get new temporary keys, or use an AWS profile that renews them, and test the "
                             "connection again."),
                std::string::npos)
          << message;
    }
    EXPECT_EQ(requests_of(c.operation).size(), 1u);
  }

  // Another refusal carries no such advice.
  endpoint().control("reset", Json::object());
  endpoint().fail_next("DescribeVpcs", 403, "UnauthorizedOperation", "You are not authorized");
  try {
    backend(typed)->list_vpcs();
    ADD_FAILURE();
  } catch (const AWSError& error) {
    EXPECT_EQ(std::string(error.what()).find("cannot be renewed"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace varnmoor::testing
