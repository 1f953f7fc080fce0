// Proxies from the environment, as the AWS command line uses them: chosen by
// scheme, NO_PROXY honoured, and an https endpoint reached through a CONNECT
// tunnel with its certificate checked end to end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "provider/aws_error.h"
#include "stdlib_aws/proxy_choice.h"
#include "stdlib_aws/stdlib_clients.h"
#include "support/connect_proxy.h"
#include "support/loopback_endpoint.h"

namespace varnmoor {
namespace {

using testing::LoopbackEndpoint;
using testing::LoopbackTransport;

// Checks first how a proxy is chosen, then that a real request obeys the choice. The table test
// hands proxy_for a lookup over a map, so it neither reads nor changes the process environment.
// The fixture test does set the process variables, sends requests to an HTTPS endpoint on
// loopback, and counts the tunnels the CONNECT proxy saw to tell which way each request went.
TEST(ProxyChoice, FollowsTheSchemeAndTheExemptions) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::string scheme;
    std::string host;
    std::string proxy;
  };
  const std::string p = "http://proxy.corp:3128";
  const Case cases[] = {
      {{}, "https", "sts.us-east-1.amazonaws.com", ""},
      {{{"HTTPS_PROXY", p}}, "https", "sts.us-east-1.amazonaws.com", p},
      {{{"https_proxy", p}, {"HTTPS_PROXY", "http://other:1"}}, "https", "ec2.amazonaws.com", p},
      {{{"HTTPS_PROXY", p}}, "http", "127.0.0.1:4566", ""},  // plain http asks HTTP_PROXY
      {{{"HTTP_PROXY", p}}, "http", "127.0.0.1:4566", p},
      {{{"HTTP_PROXY", p}}, "https", "ec2.amazonaws.com", ""},
      {{{"ALL_PROXY", p}}, "https", "ec2.amazonaws.com", ""},
      {{{"HTTPS_PROXY", p}, {"NO_PROXY", "amazonaws.com"}}, "https", "ec2.us-east-1.amazonaws.com", ""},
      {{{"HTTPS_PROXY", p}, {"no_proxy", ".amazonaws.com"}}, "https", "ec2.us-east-1.amazonaws.com", ""},
      {{{"HTTPS_PROXY", p}, {"NO_PROXY", "*.amazonaws.com"}}, "https", "ec2.amazonaws.com", ""},
      {{{"HTTPS_PROXY", p}, {"NO_PROXY", "amazonaws.com"}}, "https", "evilamazonaws.com", p},
      {{{"HTTPS_PROXY", p}, {"NO_PROXY", " internal , *"}}, "https", "anything.example", ""},
      {{{"HTTPS_PROXY", p}, {"NO_PROXY", "aws.internal:8443"}}, "https", "aws.internal:8443", ""},
      {{{"HTTPS_PROXY", p}, {"NO_PROXY", "aws.internal:8443"}}, "https", "aws.internal:443", p},
      {{{"HTTPS_PROXY", p}, {"NO_PROXY", "10.0.0.0/8"}}, "https", "10.20.30.40:443", ""},
      {{{"HTTPS_PROXY", p}, {"NO_PROXY", "10.0.0.0/8"}}, "https", "11.0.0.1", p},
      {{{"HTTPS_PROXY", p}, {"NO_PROXY", "::1"}}, "https", "[::1]:9000", ""},
      {{{"HTTPS_PROXY", p}, {"NO_PROXY", "AWS.Internal"}}, "https", "aws.internal.", ""},
      {{{"HTTPS_PROXY", p}, {"NO_PROXY", ""}}, "https", "aws.internal", p},
  };
  for (const Case& c : cases) {
    // Names are looked up with their exact case, so https_proxy and HTTPS_PROXY stay distinct. A
    // variable set to an empty value is reported as unset.
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      if (found == c.environment.end() || found->second.empty()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(proxy_for(c.scheme, c.host, lookup), c.proxy) << c.scheme << "://" << c.host;
  }
}

// Sets environment variables for one test and restores them after it.
class ProxyEnvironment : public ::testing::Test {
 protected:
  void set(const char* name, const std::string& value) {
    // Saves only on the first change of a name. The test sets HTTPS_PROXY after SetUp already did;
    // saving again would record SetUp's value as the original.
    if (!saved_.contains(name)) {
      const char* before = std::getenv(name);
      saved_[name] = before ? std::optional<std::string>(before) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
  }
  // Both spellings are covered because the lower-case one wins: an https_proxy inherited from the
  // shell would override the HTTPS_PROXY a test sets.
  void SetUp() override {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) {
      set(name, "");
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      // A variable that did not exist before is removed again, not left behind with an empty
      // value.
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

  // A nullopt value means the variable was not set before the test.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(ProxyEnvironment, AnHttpsEndpointIsTunnelledAndItsCertificateStillChecked) {
  LoopbackEndpoint endpoint{LoopbackTransport::https};
  testing::ConnectProxy proxy;
  set("HTTPS_PROXY", proxy.url());
  // One attempt per call keeps the tunnel counts exact; a retry after the refused certificate
  // could open further tunnels.
  const auto sts = [&](const std::string& ca_bundle) {
    return StdSTS(LoopbackEndpoint::credentials(),
                  TransportOptions{.endpoint_url = endpoint.https_url(), .ca_bundle = ca_bundle, .retry = {.max_attempts = 1}});
  };
  EXPECT_EQ(sts(endpoint.ca_bundle()).get_caller_identity()["Account"], "123456789012");
  const std::string tunnel = "127.0.0.1:" + std::to_string(endpoint.port());
  ASSERT_EQ(proxy.tunnels(), std::vector<std::string>{tunnel}) << "the request went through the proxy";

  // Behind the proxy the endpoint's certificate is one no trusted authority
  // issued (the system's store does not know the test authority): refused.
  try {
    sts("").get_caller_identity();
    ADD_FAILURE() << "an unverified certificate was accepted through the tunnel";
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "NetworkError");
    // The text is checked as well, since NetworkError alone would also fit a proxy that could not
    // be reached.
    EXPECT_NE(std::string(error.what()).find("certificate"), std::string::npos) << error.what();
  }
  // The count rose from 1 to 2, so the refused call did get its tunnel and the certificate was
  // rejected inside it.
  EXPECT_EQ(proxy.tunnels().size(), 2u);

  // NO_PROXY names the endpoint: straight there, the proxy sees nothing more.
  set("NO_PROXY", "localhost,127.0.0.1");
  EXPECT_EQ(sts(endpoint.ca_bundle()).get_caller_identity()["Account"], "123456789012");
  EXPECT_EQ(proxy.tunnels().size(), 2u);
}

}  // namespace
}  // namespace varnmoor
