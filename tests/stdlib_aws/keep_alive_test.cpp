// Kept-alive connections: one per thread and host, closed with their thread,
// and never a silent second send of a request on a connection that died.
#include <gtest/gtest.h>

#include <thread>

#include "provider/aws_error.h"
#include "stdlib_aws/http_connection.h"
#include "stdlib_aws/stdlib_clients.h"
#include "stdlib_aws/transport_stats.h"
#include "support/keep_alive_server.h"
#include "support/loopback_endpoint.h"

namespace varnmoor {
namespace {

using testing::KeepAliveServer;
using testing::LoopbackEndpoint;

TransportOptions fast_retries(const std::string& url) {
  return TransportOptions{.endpoint_url = url, .retry = {.base_delay_s = 0.01}};
}

std::string local(int port) { return "127.0.0.1:" + std::to_string(port); }

TEST(KeepAlive, EachThreadOpensOneConnectionForAllItsRequests) {
  LoopbackEndpoint endpoint;
  const StdlibClients clients = stdlib_clients(LoopbackEndpoint::credentials(), fast_retries(endpoint.url()));
  const auto five_calls = [&] {
    clients.sts->get_caller_identity();
    clients.ec2->describe_vpcs();
    clients.ec2->describe_subnets();
    clients.mgn->initialize_service();
    clients.ec2->describe_key_pairs();
  };
  reset_transport_stats();
  five_calls();
  TransportStats stats = transport_stats();
  EXPECT_EQ(stats.attempts, 5u);
  EXPECT_EQ(stats.retries, 0u);
  EXPECT_EQ(stats.connections, 1u);
  EXPECT_EQ(stats.tls_connections, 0u);
  EXPECT_EQ(endpoint.counts().connections, 1);

  reset_transport_stats();
  std::thread first(five_calls);
  std::thread second(five_calls);
  first.join();
  second.join();
  stats = transport_stats();
  EXPECT_EQ(stats.attempts, 10u);
  EXPECT_EQ(stats.connections, 2u);
  EXPECT_EQ(endpoint.counts().connections, 3);
}

TEST(KeepAlive, AThreadClosesItsConnectionsWhenItEnds) {
  KeepAliveServer server({}, testing::kept_alive_reply("<R/>"));
  std::thread worker([&] {
    const HttpConnection connection("http", local(server.port()));
    EXPECT_EQ(connection.exchange("POST", "/", {{"host", "x"}}, RequestBody::from_bytes("a")).status, 200);
    EXPECT_EQ(connection.exchange("POST", "/", {{"host", "x"}}, RequestBody::from_bytes("b")).status, 200);
  });
  worker.join();
  // The server notices the close once it reads the end of the stream; wait for that, bounded.
  for (int i = 0; i < 500 && server.closed_by_client() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.closed_by_client(), 1);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(KeepAlive, ARequestIsNeverSentTwiceWhenAReusedConnectionDiesUnanswered) {
  // libcurl resends on its own after a reused connection closes unanswered: by
  // rewinding a body it has sent, or, with nothing to rewind, outright.
  struct Case {
    std::string method;
    std::string body;
  };
  const Case cases[] = {{"POST", ""}, {"POST", "Action=CreateSecurityGroup"}, {"PUT", std::string(300000, 'x')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " with " + std::to_string(c.body.size()) + " bytes");
    KeepAliveServer server({1}, testing::kept_alive_reply("<R/>"));
    const HttpConnection connection("http", local(server.port()));
    EXPECT_EQ(connection.exchange("POST", "/first", {{"host", "x"}}, RequestBody::from_bytes("1")).status, 200);
    try {
      connection.exchange(c.method, "/second", {{"host", "x"}}, RequestBody::from_bytes(c.body));
      ADD_FAILURE() << "no failure";
    } catch (const NetworkFailure& failure) {
      EXPECT_STREQ(failure.what(),
                   "the connection closed before any answer came; the request was not sent again, as it may "
                   "already have taken effect");
    }
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].rfind(c.method + " /second ", 0), 0u) << received[1];
    // The thread's handle is not spoilt: the next exchange opens a new connection.
    EXPECT_EQ(connection.exchange("POST", "/third", {{"host", "x"}}, RequestBody::from_bytes("3")).status, 200);
    EXPECT_EQ(server.requests().size(), 3u);
  }
}

TEST(KeepAlive, AfterADeadConnectionOnlyAReadIsTriedAgain) {
  const std::string dead_connection =
      "the connection closed before any answer came; the request was not sent again, as it may already have taken "
      "effect";
  {  // A change went out once; whether it took effect is unknown, so it fails.
    KeepAliveServer server({1}, testing::kept_alive_reply("<R/>"));
    const StdEC2 ec2(LoopbackEndpoint::credentials(), fast_retries("http://" + local(server.port())));
    ec2.describe_vpcs();
    try {
      ec2.create_security_group({{"GroupName", "g"}, {"VpcId", "vpc-1"}});
      ADD_FAILURE() << "no failure";
    } catch (const AWSError& error) {
      EXPECT_EQ(std::string(error.what()), "network error calling ec2 ec2.CreateSecurityGroup: " + dead_connection);
      EXPECT_EQ(error.code(), "NetworkError");
    }
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_NE(received[1].find("amz-sdk-request: attempt=1; max=3"), std::string::npos) << received[1];
  }
  {  // A read is sent again, as attempt 2 on a new connection.
    KeepAliveServer server({1}, testing::kept_alive_reply("<R/>"));
    const StdEC2 ec2(LoopbackEndpoint::credentials(), fast_retries("http://" + local(server.port())));
    ec2.describe_vpcs();
    reset_transport_stats();
    EXPECT_EQ(ec2.describe_vpcs(), Json({{"Vpcs", Json::array()}}));
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_NE(received[1].find("amz-sdk-request: attempt=1; max=3"), std::string::npos) << received[1];
    EXPECT_NE(received[2].find("amz-sdk-request: attempt=2; max=3"), std::string::npos) << received[2];
    EXPECT_EQ(transport_stats().retries, 1u);
    EXPECT_GE(server.connections(), 2);
  }
}

}  // namespace
}  // namespace varnmoor
