// The transport's credentials seam against the loopback endpoint: every request
// is signed with the keys the provider gives at that moment, and a request
// refused as expired is sent once more only when the provider renews its keys.
#include <gtest/gtest.h>

#include <atomic>

#include "provider/aws_error.h"
#include "stdlib_aws/stdlib_clients.h"
#include "support/loopback_endpoint.h"

namespace varnmoor {
namespace {

using testing::LoopbackEndpoint;
using testing::logged_header;

// The loopback keys with a session token numbered by generation; renewal
// moves to the next generation while renewals remain.
class CountingProvider : public CredentialsProvider {
 public:
  // Passing 0 gives a provider that refuses to renew; any larger number is how many times it will
  // answer yes. The generation starts at 1 whatever the argument.
  explicit CountingProvider(int renewals) : renewals_left_(renewals) {}
  // The token is built from the counter on each call, so the token found in a request names the
  // generation that was current when the transport asked for keys.
  AwsKeys keys() override {
    AwsKeys keys = keys_of(LoopbackEndpoint::credentials());
    keys.session_token = "generation-" + std::to_string(generation_.load());
    return keys;
  }
  // The refused keys are ignored and only the remaining count decides. With one renewal, the first
  // call moves the token to generation-2 and returns true; a second returns false and leaves it
  // there.
  bool renew_after_expired(const AwsKeys&) override {
    if (renewals_left_ == 0) return false;
    --renewals_left_;
    ++generation_;
    return true;
  }
  // Changes the keys without spending a renewal, as when they are replaced while no request is
  // being refused.
  void next_generation() { ++generation_; }

 private:
  std::atomic<int> renewals_left_;
  std::atomic<int> generation_{1};
};

// One token for each logged request, in the order of the log, so comparing the whole vector checks
// both how many requests went out and which keys each one carried.
std::vector<std::string> tokens_sent(const LoopbackEndpoint& endpoint) {
  std::vector<std::string> tokens;
  for (const Json& request : endpoint.requests()) tokens.push_back(logged_header(request, "x-amz-security-token"));
  return tokens;
}

TEST(CredentialsSeam, EveryRequestIsSignedWithTheProvidersCurrentKeys) {
  LoopbackEndpoint endpoint;
  auto provider = std::make_shared<CountingProvider>(0);
  // The test keeps its own shared pointer to the provider so that it can move the generation after
  // the clients are built.
  TransportOptions options{.endpoint_url = endpoint.url(), .credentials = provider};
  const StdlibClients clients = stdlib_clients(LoopbackEndpoint::credentials(), options);
  clients.ec2->describe_vpcs();
  // A client that had copied its keys when it was built would send generation-1 again. The later
  // STS call shows that the clients share one provider.
  provider->next_generation();
  clients.ec2->describe_vpcs();
  clients.sts->get_caller_identity();
  EXPECT_EQ(tokens_sent(endpoint), (std::vector<std::string>{"generation-1", "generation-2", "generation-2"}));
}

TEST(CredentialsSeam, KeysRefusedAsExpiredAreRenewedOnceAtMost) {
  struct Case {
    std::string name;
    std::string code;
    int faults;    // requests refused in a row
    int renewals;  // renewals the provider can make
    std::vector<std::string> tokens;
    bool succeeds;
  };
  const Case cases[] = {
      {"renewed and sent again", "ExpiredToken", 1, 1, {"generation-1", "generation-2"}, true},
      {"the JSON services' code", "ExpiredTokenException", 1, 1, {"generation-1", "generation-2"}, true},
      {"EC2's code", "RequestExpired", 1, 1, {"generation-1", "generation-2"}, true},
      {"keys that cannot be renewed are not sent again", "ExpiredToken", 1, 0, {"generation-1"}, false},
      {"renewed keys refused too: no second renewal", "ExpiredToken", 2, 5, {"generation-1", "generation-2"}, false},
      {"another refusal is no reason to renew", "AuthFailure", 1, 1, {"generation-1"}, false},
  };
  LoopbackEndpoint endpoint;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The endpoint serves all the cases, and the token check at the end must see this case's
    // requests alone.
    endpoint.reset();
    for (int i = 0; i < c.faults; ++i) endpoint.fail_next("DescribeVpcs", 400, c.code, "The security token included in the request is expired");
    // Three attempts leave room for another send, so the attempt limit is not what ends the case
    // with two refusals and five renewals after generation-2. The short base delay keeps the test
    // quick.
    TransportOptions options{.endpoint_url = endpoint.url(), .retry = {.max_attempts = 3, .base_delay_s = 0.01},
                             .credentials = std::make_shared<CountingProvider>(c.renewals)};
    const StdlibClients clients = stdlib_clients(LoopbackEndpoint::credentials(), options);
    if (c.succeeds) {
      EXPECT_NO_THROW(clients.ec2->describe_vpcs());
    } else {
      try {
        clients.ec2->describe_vpcs();
        // Records the failure without leaving the test, so the tokens are still compared below.
        ADD_FAILURE() << "the refusal did not reach the caller";
      } catch (const AWSError& error) {
        EXPECT_EQ(error.code(), c.code);
      }
    }
    EXPECT_EQ(tokens_sent(endpoint), c.tokens);
  }
}

TEST(CredentialsSeam, ClientsBuiltFromCredentialsSignWithThoseKeys) {
  LoopbackEndpoint endpoint;
  Credentials credentials = LoopbackEndpoint::credentials();
  credentials.session_token = "typed-in";
  const StdlibClients clients = stdlib_clients(credentials, endpoint.url());
  clients.sts->get_caller_identity();
  EXPECT_EQ(tokens_sent(endpoint), std::vector<std::string>{"typed-in"});
  // Plain credentials also end up behind a provider, which hands back the same keys.
  EXPECT_EQ(clients.sts->credentials_provider()->keys(), keys_of(credentials));
}

}  // namespace
}  // namespace varnmoor
