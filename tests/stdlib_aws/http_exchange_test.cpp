// One exchange on the wire: what is sent, and how every kind of failure surfaces.
#include <gtest/gtest.h>

#include "provider/aws_error.h"
#include "stdlib_aws/endpoint.h"
#include "stdlib_aws/std_mgn.h"
#include "stdlib_aws/std_sts.h"
#include "stdlib_aws/stdlib_clients.h"
#include "support/loopback_endpoint.h"
#include "support/one_shot_server.h"
#include "support/streaming_server.h"

namespace varnmoor {
namespace {

using testing::LoopbackEndpoint;
using testing::OneShotServer;

std::string local(int port) { return "http://127.0.0.1:" + std::to_string(port); }

TEST(Endpoint, ChoosesSchemeAndHost) {
  struct Case {
    std::optional<std::string> url;
    std::string region;
    std::string scheme;
    std::string host;
  };
  const Case cases[] = {
      {std::nullopt, "eu-west-1", "https", "ec2.eu-west-1.amazonaws.com"},
      {"", "us-east-1", "https", "ec2.us-east-1.amazonaws.com"},
      {std::nullopt, "cn-north-1", "https", "ec2.cn-north-1.amazonaws.com.cn"},
      {"http://127.0.0.1:4566/ignored/path?q=1#f", "us-east-1", "http", "127.0.0.1:4566"},
      {"HTTPS://aws.example.internal", "us-east-1", "https", "aws.example.internal"},
      {"localhost:9000/x", "us-east-1", "https", "localhost:9000"},
  };
  for (const Case& c : cases) {
    const Endpoint endpoint(c.url, c.region, "ec2");
    EXPECT_EQ(endpoint.scheme(), c.scheme) << c.url.value_or("(none)");
    EXPECT_EQ(endpoint.host(), c.host) << c.url.value_or("(none)");
  }
}

// Plain HTTP would carry the Authorization header and the session token in
// clear: only this machine's loopback addresses may be reached so. Every URL
// the transport would misread is refused with what is wrong, before any client.
TEST(Endpoint, RefusesPlainHttpBeyondLoopbackAndUrlsItWouldMisread) {
  struct Case {
    std::string url;
    std::string refusal;  // a part of the message; empty when the URL is taken
  };
  const std::string off_machine = "which is not this machine";
  const Case cases[] = {
      {"http://127.0.0.1:4566", ""},
      {"http://127.255.3.9", ""},
      {"http://[::1]:9000/x", ""},
      {"HTTP://LocalHost:80", ""},
      {"https://aws.example.internal:8443", ""},
      {"https://[2001:db8::1]", ""},
      {"http://10.0.0.5:4566", off_machine},
      {"http://aws.example.internal", off_machine},
      {"http://128.0.0.1", off_machine},
      {"http://127.1", off_machine},  // not a dotted quad: whatever it resolves to is not ours to guess
      {"http://[::2]:80", off_machine},
      {"http://localhost.evil.example", off_machine},
      {"http://127.0.0.1@evil.example", "user name or password"},
      {"https://user:pw@aws.example.internal", "user name or password"},
      {"ftp://127.0.0.1:21", "scheme 'ftp'"},
      {"https://", "no valid host"},
      {"https://:443", "no valid host"},
      {"https://aws.example\r\nX-Forged: 1", "no valid host"},
      {"https://[::1", "no valid host"},
      {"https://aws.example:0", "valid port"},
      {"https://aws.example:65536", "valid port"},
      {"https://aws.example:4a", "valid port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      check_endpoint_url(c.url);
      const StdSTS sts(LoopbackEndpoint::credentials(), c.url);
      EXPECT_EQ(c.refusal, "") << "taken";
    } catch (const AWSError& error) {
      EXPECT_EQ(error.code(), CODE_INVALID_ENDPOINT);
      EXPECT_NE(c.refusal, "") << error.what();
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
      EXPECT_THROW(StdSTS(LoopbackEndpoint::credentials(), c.url), AWSError);  // no client is built on it either
    }
  }
  EXPECT_TRUE(is_loopback_host("127.0.0.1"));
  EXPECT_FALSE(is_loopback_host("0.0.0.0"));
}

TEST(HttpExchange, SendsOnlyTheSignedHeadersAndTheFraming) {
  OneShotServer peer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  Credentials credentials = LoopbackEndpoint::credentials();
  credentials.region = "";  // falls back to us-east-1
  const StdMGN mgn(credentials, local(peer.port()));
  EXPECT_EQ(mgn.region(), "us-east-1");
  EXPECT_EQ(mgn.describe_jobs(), Json::object());
  std::string head = peer.received() + "\r\n";
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "post /describejobs http/1.1") << head;
  EXPECT_NE(head.find("\r\nhost: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\ncontent-length: 29\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("/20"), std::string::npos);
  EXPECT_NE(head.find("/us-east-1/mgn/aws4_request"), std::string::npos);
  for (const char* absent : {"user-agent", "accept:", "expect:", "transfer-encoding"}) {
    EXPECT_EQ(head.find(absent), std::string::npos) << absent;
  }
}

TEST(HttpExchange, NetworkFailuresBecomeNetworkErrors) {
  const auto expect_network_error = [](const std::string& url, const std::string& label) {
    SCOPED_TRACE(label);
    try {
      StdSTS(LoopbackEndpoint::credentials(), url).get_caller_identity();
      ADD_FAILURE() << "no failure";
    } catch (const AWSError& error) {
      EXPECT_EQ(error.code(), "NetworkError");
      EXPECT_EQ(std::string(error.what()).rfind("network error calling sts sts.GetCallerIdentity: ", 0), 0u)
          << error.what();
    }
  };
  expect_network_error(local(testing::closed_port()), "refused");
  {
    OneShotServer silent("");  // reads the request, closes without a word
    expect_network_error(local(silent.port()), "closed without answer");
  }
  {
    LoopbackEndpoint untrusted({"--tls"});  // HTTPS with a certificate no trust store knows
    expect_network_error("https://127.0.0.1:" + std::to_string(untrusted.port()), "untrusted certificate");
  }
}

TEST(HttpExchange, APeerThatStallsIsCutOffByTheTimeOut) {
  OneShotServer peer("", /*silent=*/true);
  const HttpConnection connection("http", "127.0.0.1:" + std::to_string(peer.port()), std::chrono::seconds(1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(connection.exchange("POST", "/", {{"host", "x"}}, RequestBody::from_bytes("x")), NetworkFailure);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(Endpoint(std::nullopt, "us-east-1", "sts").connection().timeout(), std::chrono::seconds(60));
}

// A peer that keeps sending a little (2 bytes every tenth of a second, well
// above the stall bound of 1 byte a second) used to hold the exchange for as long as it
// liked; the overall deadline (10 stall time-outs here) ends it.
TEST(HttpExchange, APeerThatTricklesItsAnswerIsCutOffByTheDeadline) {
  testing::StreamingServer peer("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", 2, std::chrono::milliseconds(100),
                                100000);
  const HttpConnection connection("http", "127.0.0.1:" + std::to_string(peer.port()), std::chrono::seconds(1));
  const auto start = std::chrono::steady_clock::now();
  try {
    connection.exchange("GET", "/", {{"host", "x"}}, RequestBody());
    ADD_FAILURE() << "no failure";
  } catch (const NetworkFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find("passed its deadline of 10 s"), std::string::npos) << failure.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// An answer above 64 MiB is refused as such, whether its length is announced
// (nothing is read) or it simply never ends (reading stops at the bound), and
// a client's caller sees the failure, not an AWSError to retry.
TEST(HttpExchange, AnAnswerAbove64MiBIsRefusedAtTheBound) {
  const auto expect_too_large = [](int port, const std::string& label) {
    SCOPED_TRACE(label);
    try {
      StdSTS(LoopbackEndpoint::credentials(), local(port)).get_caller_identity();
      ADD_FAILURE() << "no failure";
    } catch (const AnswerTooLarge& failure) {
      EXPECT_NE(std::string(failure.what()).find("a body above 64 MiB"), std::string::npos) << failure.what();
    }
  };
  {
    OneShotServer announced("HTTP/1.1 200 OK\r\nContent-Length: 419430400\r\n\r\n<a>");
    expect_too_large(announced.port(), "announced 400 MiB");
  }
  {
    testing::StreamingServer endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 1 << 20, std::chrono::milliseconds(0),
                                     std::size_t(80) << 20);
    expect_too_large(endless.port(), "80 MiB without a length");
  }
}

TEST(StdlibClients, OneEndpointUrlRetargetsEveryService) {
  const StdlibClients clients = stdlib_clients(LoopbackEndpoint::credentials(), std::string("http://127.0.0.1:4566"));
  for (const char* service : {"sts", "ec2", "mgn", "s3"}) {
    EXPECT_EQ(clients.at(service)->service(), service);
    EXPECT_EQ(clients.at(service)->endpoint().host(), "127.0.0.1:4566");
    EXPECT_EQ(clients.at(service)->signer().service(), service);
  }
  EXPECT_EQ(stdlib_clients(LoopbackEndpoint::credentials()).at("s3")->endpoint().host(), "s3.us-east-1.amazonaws.com");
  EXPECT_THROW(clients.at("iam"), std::out_of_range);
}

TEST(HttpExchange, AnAnswerOutsideHttpIsAProtocolFailureNotAnAwsError) {
  OneShotServer peer("SPDY/9 what\r\n\r\n");
  EXPECT_THROW(StdSTS(LoopbackEndpoint::credentials(), local(peer.port())).get_caller_identity(), HttpProtocolError);
}

}  // namespace
}  // namespace varnmoor
