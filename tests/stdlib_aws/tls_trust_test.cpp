// TLS trust: a given CA bundle replaces the system's store, checks stay on,
// and a bundle that cannot be used is named in the failure.
#include <gtest/gtest.h>

#include <fstream>

#include "provider/aws_error.h"
#include "stdlib_aws/stdlib_clients.h"
#include "stdlib_aws/transport_stats.h"
#include "support/loopback_endpoint.h"
#include "support/test_files.h"

namespace varnmoor {
namespace {

using testing::LoopbackEndpoint;
using testing::LoopbackTransport;

class TlsTrust : public ::testing::Test {
 protected:
  LoopbackEndpoint endpoint{LoopbackTransport::https};

  StdSTS sts_trusting(const std::string& ca_bundle) const {
    return StdSTS(LoopbackEndpoint::credentials(),
                  TransportOptions{.endpoint_url = endpoint.https_url(), .ca_bundle = ca_bundle,
                                   .retry = {.base_delay_s = 0.01}});
  }

  // The network error of a caller-identity call, which was attempted once:
  // no attempt mends a certificate.
  std::string failure_with(const std::string& ca_bundle) const {
    reset_transport_stats();
    try {
      sts_trusting(ca_bundle).get_caller_identity();
    } catch (const AWSError& error) {
      EXPECT_EQ(error.code(), "NetworkError");
      EXPECT_EQ(transport_stats().attempts, 1u);
      return error.what();
    }
    ADD_FAILURE() << "no failure with CA bundle '" << ca_bundle << "'";
    return {};
  }
};

TEST_F(TlsTrust, TheEndpointsAuthorityIsTrustedOnlyThroughTheBundle) {
  reset_transport_stats();
  const StdlibClients clients = stdlib_clients(
      LoopbackEndpoint::credentials(),
      TransportOptions{.endpoint_url = endpoint.https_url(), .ca_bundle = endpoint.ca_bundle()});
  EXPECT_EQ(clients.sts->get_caller_identity()["Account"], "123456789012");
  clients.ec2->describe_vpcs();
  clients.mgn->initialize_service();
  // Three requests over one TLS handshake.
  const TransportStats stats = transport_stats();
  EXPECT_EQ(stats.attempts, 3u);
  EXPECT_EQ(stats.connections, 1u);
  EXPECT_EQ(stats.tls_connections, 1u);
  EXPECT_EQ(endpoint.counts().tls_connections, 1);

  // The system's store does not know the endpoint's authority.
  const std::string untrusted = failure_with("");
  EXPECT_EQ(untrusted.rfind("network error calling sts sts.GetCallerIdentity: ", 0), 0u) << untrusted;
  EXPECT_NE(untrusted.find("certificate"), std::string::npos) << untrusted;
}

TEST_F(TlsTrust, ABundleThatCannotBeUsedIsNamed) {
  testing::TempFolder folder;
  const std::string missing = (folder.path() / "no-such-ca.pem").string();
  const std::string not_pem = (folder.path() / "notes.pem").string();
  std::ofstream(not_pem) << "these are not certificates\n";
  const std::string prefix = "network error calling sts sts.GetCallerIdentity: ";
  EXPECT_EQ(failure_with(missing), prefix + "cannot read the CA bundle '" + missing + "': No such file or directory");
  EXPECT_EQ(failure_with(folder.path().string()), prefix + "the CA bundle '" + folder.path().string() + "' is not a file");
  const std::string unusable = failure_with(not_pem);
  EXPECT_EQ(unusable.rfind(prefix + "the CA bundle '" + not_pem + "' holds no usable certificate: ", 0), 0u) << unusable;
}

}  // namespace
}  // namespace varnmoor
