// Answers a broken or hostile peer may send: nesting deep enough to exhaust a
// recursive reader's stack, and texts of megabytes where a sentence belongs.
// Each must end as a normal answer or AWSError, with what it quotes bounded.
#include <gtest/gtest.h>

#include <filesystem>

#include "provider/aws_error.h"
#include "stdlib_aws/api_error.h"
#include "stdlib_aws/stdlib_clients.h"
#include "stdlib_aws/xml.h"
#include "support/loopback_endpoint.h"
#include "support/test_files.h"
#include "util/peer_text.h"

namespace varnmoor {
namespace {

using testing::LoopbackEndpoint;

constexpr int DEEP = 200000;  // about 1.4 MB of XML; a recursive walk overflowed at ~100,000 levels

// `levels` nested elements around `inner`.
std::string nested_xml(int levels, const std::string& inner = "") {
  std::string out;
  out.reserve(static_cast<std::size_t>(levels) * 7 + inner.size());
  for (int i = 0; i < levels; ++i) out += "<a>";
  out += inner;
  for (int i = 0; i < levels; ++i) out += "</a>";
  return out;
}

std::string nested_json_array(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

AWSError raised(long status, const std::string& body, const std::string& what) {
  try {
    wire::raise_api(status, body, what);
  } catch (const AWSError& error) {
    return error;
  }
  ADD_FAILURE() << "raise_api returned";
  return AWSError("");
}

TEST(HostileAnswers, DeeplyNestedXmlIsWalkedWithoutRecursion) {
  const XmlDocument document = wire::xml(nested_xml(DEEP, "<ns:Code xmlns:ns=\"urn:x\">Deep</ns:Code>"));
  EXPECT_EQ(wire::find_all(document.root(), "Code").size(), 1u);  // renamed to its local name, found at the bottom
  EXPECT_STREQ(wire::first(document.root(), {"Code"}).name(), "Code");
  EXPECT_EQ(wire::find_all(document.root(), "a").size(), static_cast<std::size_t>(DEEP));
  const AWSError error = raised(400, nested_xml(DEEP, "<Code>Deep</Code><Message>at the bottom</Message>"), "ec2.DescribeVpcs");
  EXPECT_EQ(error.code(), "Deep");
  EXPECT_STREQ(error.what(), "ec2.DescribeVpcs failed (HTTP 400): Deep - at the bottom");
}

// Every client meets the hostile answer on the wire, as a success and as an error.
TEST(HostileAnswers, EveryClientSurvivesDeepNesting) {
  LoopbackEndpoint endpoint;
  const StdlibClients clients = stdlib_clients(LoopbackEndpoint::credentials(), endpoint.url());
  const testing::TempFolder folder;
  const auto image = testing::write_pattern_file(folder.path() / "disk.raw", 100);
  const auto answer_next = [&](const std::string& operation, int status, const std::string& body) {
    endpoint.control("fault", {{"operation", operation}, {"raw", {{"status", status}, {"body", body}}}});
  };
  const auto expect_error = [](const std::function<void()>& call, const std::string& prefix, const std::string& code) {
    try {
      call();
      ADD_FAILURE() << "no failure for " << prefix;
    } catch (const AWSError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(prefix, 0), 0u) << error.what();
      EXPECT_EQ(error.code(), code) << prefix;
    }
  };

  answer_next("DescribeVpcs", 200, nested_xml(DEEP));
  EXPECT_EQ(clients.ec2->describe_vpcs()["Vpcs"], Json::array());
  answer_next("GetCallerIdentity", 403, nested_xml(DEEP));
  expect_error([&] { clients.sts->get_caller_identity(); }, "sts.GetCallerIdentity failed (HTTP 403): UnknownError - <a><a>",
               "UnknownError");
  answer_next("PutObject", 403, nested_xml(DEEP, "<Code>AccessDenied</Code>"));
  expect_error([&] { clients.s3->upload_file(image, testing::LOOPBACK_BUCKET, "deep.raw"); },
               "s3.PutObject failed (HTTP 403): AccessDenied - <a><a>", "AccessDenied");
  // MGN: JSON nested past the reader's bound is no JSON at all, so no code; a
  // list under "__type" within the bound is no code either, and is not written out.
  answer_next("DescribeJobs", 400, R"({"__type":)" + nested_json_array(DEEP) + "}");
  expect_error([&] { clients.mgn->describe_jobs(); }, "mgn.DescribeJobs failed (HTTP 400):  - ", "");
  answer_next("DescribeJobs", 400, R"({"__type":)" + nested_json_array(400) + R"(,"message":"nested type"})");
  expect_error([&] { clients.mgn->describe_jobs(); }, "mgn.DescribeJobs failed (HTTP 400): UnknownError - nested type",
               "UnknownError");
  answer_next("DescribeJobs", 200, R"({"items":)" + nested_json_array(DEEP) + "}");
  EXPECT_EQ(clients.mgn->describe_jobs(), Json::object());
}

TEST(HostileAnswers, QuotedPeerTextsAreCutAndMarked) {
  const std::string huge(6 << 20, 'x');
  struct Case {
    const char* label;
    std::string body;
    std::string start;  // of the message, before the cut text
  };
  const Case cases[] = {
      {"xml message", "<Error><Code>Huge</Code><Message>" + huge + "</Message></Error>",
       "ec2.RunInstances failed (HTTP 400): Huge - xxx"},
      {"xml code", "<Error><Code>" + huge + "</Code><Message>m</Message></Error>",
       "ec2.RunInstances failed (HTTP 400): xxx"},
      {"json message", R"({"__type":"ValidationException","message":")" + huge + "\"}",
       "ec2.RunInstances failed (HTTP 400): ValidationException - xxx"},
      {"json type", R"({"__type":"ns#)" + huge + R"(","message":"m"})", "ec2.RunInstances failed (HTTP 400): xxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string message = raised(400, c.body, "ec2.RunInstances").what();
    EXPECT_EQ(message.rfind(c.start, 0), 0u) << message.substr(0, 200);
    EXPECT_LT(message.size(), 2 * PEER_TEXT_LIMIT + 200);
    EXPECT_NE(message.find(" more bytes cut]"), std::string::npos);
  }
  const auto [code, message] = wire::api_error_parts(R"({"code":12,"message":true})");
  EXPECT_EQ(code, "12");
  EXPECT_EQ(message, "true");
}

TEST(PeerText, CutsAtACharacterBoundaryAndSaysHowMuchWasCut) {
  EXPECT_EQ(quote_peer_text("short"), "short");
  EXPECT_EQ(quote_peer_text(std::string(PEER_TEXT_LIMIT, 'a')), std::string(PEER_TEXT_LIMIT, 'a'));
  // "é" is two bytes; a cut between them would leave broken UTF-8 behind.
  EXPECT_EQ(quote_peer_text("abc\xC3\xA9z", 4), "abc [... 3 more bytes cut]");
  EXPECT_EQ(quote_peer_text("abc\xC3\xA9z", 5), "abc\xC3\xA9 [... 1 more bytes cut]");
  const std::string cut = quote_peer_text(std::string(6 << 20, 'x'));
  EXPECT_EQ(cut, std::string(PEER_TEXT_LIMIT, 'x') + " [... " + std::to_string((6 << 20) - PEER_TEXT_LIMIT) +
                     " more bytes cut]");
}

}  // namespace
}  // namespace varnmoor
