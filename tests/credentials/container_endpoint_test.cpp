// Where the container credentials (and with them the container's authorization
// token) may be fetched from: plain HTTP only to an address that cannot be
// elsewhere, judged before anything is looked up or sent.
#include <gtest/gtest.h>

#include "credentials/container_endpoint.h"
#include "credentials/metadata_credentials.h"
#include "scoped_environment.h"
#include "support/keep_alive_server.h"

namespace varnmoor::credentials {
namespace {

TEST(ContainerEndpoint, PlainHttpOnlyToLoopbackAddressesAndTheContainerAgents) {
  struct Accepted {
    const char* url;
    const char* authority;
    const char* target;
  };
  const Accepted accepted[] = {
      {"http://127.0.0.1:8080/creds?id=1", "127.0.0.1:8080", "/creds?id=1"},
      {"http://127.255.3.4/v1", "127.255.3.4", "/v1"},
      {"HTTP://localhost:51679", "localhost:51679", "/"},
      {"http://LocalHost/x#fragment", "LocalHost", "/x"},
      {"http://[::1]:8080/creds", "[::1]:8080", "/creds"},
      {"http://[0:0:0:0:0:0:0:1]/", "[0:0:0:0:0:0:0:1]", "/"},
      {"http://169.254.170.2/v2/credentials/abc", "169.254.170.2", "/v2/credentials/abc"},
      {"http://169.254.170.23/v1/credentials", "169.254.170.23", "/v1/credentials"},
      {"http://[fd00:ec2::23]/v1/credentials", "[fd00:ec2::23]", "/v1/credentials"},
      {"http://127.0.0.1?x=1", "127.0.0.1", "/?x=1"},
      {"https://creds.example.com/role", "creds.example.com", "/role"},  // TLS to any host
      {"https://10.1.2.3:8443/role", "10.1.2.3:8443", "/role"},
  };
  for (const Accepted& a : accepted) {
    SCOPED_TRACE(a.url);
    const ContainerUrl url = container_url(a.url);
    EXPECT_EQ(url.authority, a.authority);
    EXPECT_EQ(url.target, a.target);
  }

  struct Refused {
    const char* url;
    const char* message;
  };
  const Refused refused[] = {
      // Names that only look local, and addresses of other machines.
      {"http://127.evil.example/creds", "Unsupported host '127.evil.example'"},
      {"http://127.0.0.1.evil.example/", "Unsupported host '127.0.0.1.evil.example'"},
      {"http://localhost.evil.example/", "Unsupported host 'localhost.evil.example'"},
      {"http://169.254.170.2.nip.example/", "Unsupported host '169.254.170.2.nip.example'"},
      {"http://127.1/", "Unsupported host '127.1'"},            // not a dotted quad: a name to the resolver
      {"http://0x7f.0.0.1/", "Unsupported host '0x7f.0.0.1'"},
      {"http://127.000.0.1/", "Unsupported host '127.000.0.1'"},
      {"http://127.0.0.1./", "Unsupported host '127.0.0.1.'"},
      {"http://169.254.169.254/", "Unsupported host '169.254.169.254'"},
      {"http://10.0.0.1/creds", "Unsupported host '10.0.0.1'"},
      {"http://[::ffff:127.0.0.1]/", "Unsupported host '::ffff:127.0.0.1'"},
      {"http://[fd00:ec2::24]/", "Unsupported host 'fd00:ec2::24'"},
      // Text that a lenient reader would send somewhere else than it seems to say.
      {"http://127.0.0.1@evil.example/", "holds a user name"},
      {"http://169.254.170.2:80@evil.example/", "holds a user name"},
      {"http://127.0.0.1:8080:80/", "names no usable host"},
      {"http://127.0.0.1:0/", "names no usable host"},
      {"http://127.0.0.1:99999/", "names no usable host"},
      {"http://::1/", "names no usable host"},
      {"http://[::1/", "names no usable host"},
      {"http://127.0.0.1\\evil.example/", "names no usable host"},
      {"http:///creds", "names no usable host"},
      {"http://127.0.0.1/a b", "holds a blank or a control character"},
      {"http://127.0.0.1/\r\nHost: x", "holds a blank or a control character"},
      {"ftp://127.0.0.1/", "must begin with http:// or https://"},
      {"127.0.0.1/creds", "is not a URL"},
      {"", "is not a URL"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.url);
    try {
      container_url(r.url);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(r.message), std::string::npos) << error.what();
    }
  }

  EXPECT_EQ(container_url_from_relative("/v2/credentials/id").authority, "169.254.170.2");
  for (const char* relative : {"@evil.example/", ".evil.example/", "v2/credentials"}) {
    EXPECT_THROW(container_url_from_relative(relative), std::runtime_error) << relative;
  }
}

// A refused URL is refused before any connection and any name lookup. All
// plain-HTTP traffic is pointed at a loopback proxy, which would see the
// request (with no lookup of the name, which a proxy does itself) had one been
// made: it would answer with keys.
TEST(ContainerEndpoint, ARefusedHostIsNeitherConnectedToNorLookedUp) {
  testing::KeepAliveServer proxy({}, testing::kept_alive_reply(
                                         R"({"AccessKeyId":"ASIAPROXY","SecretAccessKey":"s","Token":"t",)"
                                         R"("Expiration":"2099-01-01T00:00:00Z"})"));
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    const char* variable;
    const char* value;
  };
  const Case cases[] = {
      {"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://127.evil.example/creds"},
      {"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://localhost.evil.example:8080/creds"},
      {"AWS_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1@evil.example/creds"},
      {"AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "@evil.example/creds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const ScopedEnvironment environment(
        {"AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "AWS_CONTAINER_CREDENTIALS_FULL_URI", "no_proxy", "NO_PROXY",
         "AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE"},
        {{c.variable, c.value}, {"http_proxy", proxy_url}, {"HTTP_PROXY", proxy_url},
         {"AWS_CONTAINER_AUTHORIZATION_TOKEN", "container-token-secret"}});
    ASSERT_TRUE(container_credentials_configured());
    try {
      const AwsKeys keys = container_keys(ChainContext{});
      ADD_FAILURE() << "keys from the refused endpoint: " << keys.access_key_id;
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.find("container-token-secret"), std::string::npos) << message;
    }
    EXPECT_EQ(proxy.connections(), 0) << "a request was sent";
  }
}

}  // namespace
}  // namespace varnmoor::credentials
