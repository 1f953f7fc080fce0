// A peer that echoes the request (a misconfigured proxy, a hostile endpoint)
// gets none of the request's credentials into what the transport hands on:
// error texts, answer bodies and headers carry a marker in their place.
#include <gtest/gtest.h>

#include "provider/aws_error.h"
#include "stdlib_aws/stdlib_clients.h"
#include "support/keep_alive_server.h"
#include "support/loopback_endpoint.h"
#include "util/redact.h"

namespace varnmoor {
namespace {

using testing::KeepAliveServer;

// Temporary credentials whose secret and token hold "/" and "+", so their
// %-encoded and JSON-escaped forms differ from the raw ones.
Credentials temporary_credentials() {
  Credentials credentials = testing::LoopbackEndpoint::credentials();
  credentials.access_key_id = "ASIAECHOEXAMPLE";
  credentials.secret_access_key = "echo/Secret+Key/0123456789";
  credentials.session_token = "FwoGZXIvYXdzEBYaDEcho/Session+Token/ABCDEFGHIJKLMNOP==";
  return credentials;
}

// The credential values, in every form the peer below writes them.
std::vector<std::string> leaked_values(const std::string& head) {
  const Credentials credentials = temporary_credentials();
  std::vector<std::string> values{credentials.secret_access_key, credentials.session_token,
                                  "echo%2FSecret%2BKey", "echo\\/Secret+Key", "FwoGZXIvYXdzEBYaDEcho\\/Session"};
  const auto authorization = head.find("authorization: ");
  if (authorization != std::string::npos) {
    values.push_back(head.substr(authorization + 15, head.find("\r\n", authorization) - authorization - 15));
  }
  return values;
}

std::string json_escaped(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c == '/') out += "\\/";
    else if (c == '"') out += "\\\"";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

TEST(EchoedCredentials, NeverLeaveTheTransport) {
  // Error answers quote the head as XML, with the secret %-encoded besides;
  // success answers as JSON with "\/".
  KeepAliveServer erring({}, [](const std::string& head) {
    return testing::echoing_error_reply(head + "\r\nsecret=echo%2FSecret%2BKey%2F0123456789");
  });
  KeepAliveServer answering({}, [](const std::string& head) {
    const std::string body = "{\"items\": [{\"jobID\": \"mgnjob-1\", \"statusMessage\": \"" + json_escaped(head) +
                             " token=" + json_escaped(temporary_credentials().session_token) + "\"}]}";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  });
  const auto url = [](const KeepAliveServer& peer) { return "http://127.0.0.1:" + std::to_string(peer.port()); };

  std::vector<std::pair<std::string, std::string>> texts;  // what the transport handed on, by label
  for (const std::string service : {"sts", "ec2", "mgn", "service-quotas"}) {
    const StdlibClients clients = stdlib_clients(temporary_credentials(), url(erring));
    try {
      if (service == "sts") clients.sts->get_caller_identity();
      if (service == "ec2") clients.ec2->describe_vpcs();
      if (service == "mgn") clients.mgn->describe_jobs();
      if (service == "service-quotas") clients.service_quotas->get_service_quota({{"ServiceCode", "ec2"}});
      ADD_FAILURE() << service << ": the refusal was taken for an answer";
    } catch (const AWSError& error) {
      EXPECT_EQ(error.code(), "AccessDenied");
      texts.emplace_back(service + " refusal", error.what());
    }
  }
  ASSERT_FALSE(erring.requests().empty());
  const std::string echoed_head = erring.requests().back();
  const Json answer = stdlib_clients(temporary_credentials(), url(answering)).mgn->describe_jobs();
  texts.emplace_back("mgn answer", answer.dump());

  for (const auto& [label, text] : texts) {
    SCOPED_TRACE(label + ": " + text);
    EXPECT_NE(text.find(REDACTED_MARKER), std::string::npos);
    EXPECT_NE(text.find("x-amz-date: "), std::string::npos) << "the echo itself is kept";
    for (const std::string& value : leaked_values(echoed_head)) EXPECT_EQ(text.find(value), std::string::npos) << value;
  }
  EXPECT_NE(echoed_head.find("x-amz-security-token: " + temporary_credentials().session_token), std::string::npos)
      << "the peer did see the token: " << echoed_head;
}

// Occurrences are found in linear time however the text repeats a secret's
// beginning, overlapping ones give one marker, and text without a secret is
// handed back as it is.
TEST(Redactor, ReplacesEveryOccurrenceAndOverlap) {
  const Redactor redactor({"abab", "", "abab", "xyz"});
  EXPECT_EQ(redactor.redact("nothing here"), "nothing here");
  EXPECT_EQ(redactor.redact("abab"), "[REDACTED]");
  EXPECT_EQ(redactor.redact("ababab-xyz-abxyz"), "[REDACTED]-[REDACTED]-ab[REDACTED]");
  EXPECT_EQ(redactor.redact("aba"), "aba");
  const std::string secret = std::string(2000, 'a') + "b";
  const std::string hostile(8u << 20, 'a');  // a quadratic search takes minutes here
  EXPECT_EQ(Redactor({secret}).redact(hostile + "b").size(), hostile.size() - 2000 + REDACTED_MARKER.size());
}

// Several secrets are looked for together: one inside another, one ending
// where another begins, a match that is only found by falling back from a
// longer secret's partial match, and the three forms a secret travels in.
TEST(Redactor, FindsEverySecretOfSeveralInOnePass) {
  struct Case {
    std::vector<std::string> secrets;
    std::string text;
    std::string redacted;
  };
  const std::vector<Case> cases = {
      {{"abcd", "bc"}, "abcd xbcx", "[REDACTED] x[REDACTED]x"},
      {{"abcde", "cdx"}, "abcdx", "ab[REDACTED]"},
      {{"aab", "ab"}, "aaab", "a[REDACTED]"},
      {{"abc", "cde"}, "abcde", "[REDACTED]"},
      {{"k/1", "k%2F1", "k\\/1"}, "a=k/1&b=k%2F1 {\"c\":\"k\\/1\"}", "a=[REDACTED]&b=[REDACTED] {\"c\":\"[REDACTED]\"}"},
      {{"secret"}, "secrsecretsecre", "secr[REDACTED]secre"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Redactor(c.secrets).redact(c.text), c.redacted);
    std::string in_place = c.text;
    Redactor(c.secrets).redact_in_place(in_place);
    EXPECT_EQ(in_place, c.redacted);
  }
  // Near misses of many secrets at once stay linear.
  std::vector<std::string> secrets;
  for (int i = 0; i < 12; ++i) secrets.push_back(std::string(1000, 'a') + static_cast<char>('b' + i));
  const std::string hostile(8u << 20, 'a');
  EXPECT_EQ(Redactor(secrets).redact(hostile + "m").size(), hostile.size() - 1000 + REDACTED_MARKER.size());
}

}  // namespace
}  // namespace varnmoor
