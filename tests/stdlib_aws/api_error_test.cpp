#include <gtest/gtest.h>

#include "provider/aws_error.h"
#include "stdlib_aws/api_error.h"
#include "stdlib_aws/xml.h"

namespace varnmoor {
namespace {

AWSError raised(long status, const std::string& body, const std::string& what) {
  try {
    wire::raise_api(status, body, what);
  } catch (const AWSError& error) {
    return error;
  }
  ADD_FAILURE() << "raise_api returned";
  return AWSError("");
}

TEST(RaiseApi, ReadsEveryErrorFormIntoCodeAndMessage) {
  struct Case {
    std::string label;
    long status;
    std::string body;
    std::string what;
    std::string message;
    std::string code;
  };
  const std::string long_body = "<Error><Detail>" + std::string(400, 'x') + "</Detail></Error>";
  const Case cases[] = {
      {"query errors", 401,
       "<Response><Errors><Error><Code>AuthFailure</Code><Message>Denied</Message></Error><Error><Code>Later</Code>"
       "<Message>Ignored</Message></Error></Errors></Response>",
       "ec2.DescribeVpcs", "ec2.DescribeVpcs failed (HTTP 401): AuthFailure - Denied", "AuthFailure"},
      {"sts with namespace", 403,
       R"(<ErrorResponse xmlns="https://sts.amazonaws.com/doc/2011-06-15/"><Error><Type>Sender</Type>)"
       "<Code>InvalidClientTokenId</Code><Message>The security token included in the request is invalid.</Message>"
       "</Error></ErrorResponse>",
       "sts.GetCallerIdentity",
       "sts.GetCallerIdentity failed (HTTP 403): InvalidClientTokenId - The security token included in the request is invalid.",
       "InvalidClientTokenId"},
      {"s3 with empty first code", 404,
       "<?xml version=\"1.0\"?><Error><Code> </Code><Code>NoSuchBucket</Code><Message>gone</Message></Error>",
       "s3.PutObject", "s3.PutObject failed (HTTP 404): NoSuchBucket - gone", "NoSuchBucket"},
      {"xml without code or message", 500, long_body, "s3.UploadPart 3",
       "s3.UploadPart 3 failed (HTTP 500): UnknownError - " + long_body.substr(0, 300), "UnknownError"},
      {"json with namespaced type", 400, R"({"__type":"com.amazonaws.mgn#ValidationException","message":"bad field"})",
       "mgn.StartTest", "mgn.StartTest failed (HTTP 400): ValidationException - bad field", "ValidationException"},
      {"json with code member", 409, R"({"message":"busy","code":"ConflictException"})", "mgn.StartReplication",
       "mgn.StartReplication failed (HTTP 409): ConflictException - busy", "ConflictException"},
      {"json without code", 403, R"({"message":"signature"})", "mgn.DescribeJobs",
       "mgn.DescribeJobs failed (HTTP 403): UnknownError - signature", "UnknownError"},
      {"json that is not an object", 502, "[1,2]", "mgn.DescribeJobs", "mgn.DescribeJobs failed (HTTP 502):  - ", ""},
      {"empty body", 403, "", "s3.PutObject", "s3.PutObject failed (HTTP 403):  - ", ""},
      {"plain text", 503, "Service Unavailable", "ec2.DescribeRegions", "ec2.DescribeRegions failed (HTTP 503):  - ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const AWSError error = raised(c.status, c.body, c.what);
    EXPECT_EQ(std::string(error.what()), c.message);
    EXPECT_EQ(error.code(), c.code);
  }
}

TEST(ErrorFromXml, CutsALongMessagelessBodyTo300CharactersNotBytes) {
  // 299 ASCII characters, then "é" (two bytes) and more: the cut keeps whole characters.
  const std::string body = "<E>" + std::string(296, 'a') + "\xC3\xA9" + "tail</E>";
  const auto [code, message] = wire::error_from_xml(body);
  EXPECT_EQ(code, "UnknownError");
  EXPECT_EQ(message, "<E>" + std::string(296, 'a') + "\xC3\xA9");
  EXPECT_EQ(wire::error_from_xml("not xml"), (std::pair<std::string, std::string>{"", ""}));
}

TEST(Xml, StripsNamespacesAndReadsDirectChildrenOnly) {
  const XmlDocument doc = wire::xml(
      R"(<a:Root xmlns:a="urn:x" xmlns="urn:y"><Name>  top  </Name><Empty/><Inner><Name>deep</Name></Inner></a:Root>)");
  EXPECT_STREQ(doc.root().name(), "Root");
  EXPECT_EQ(wire::text(doc.root(), "Name"), "top");
  EXPECT_EQ(wire::text(doc.root(), "Empty", "fallback"), "");
  EXPECT_EQ(wire::text(doc.root(), "Missing", "fallback"), "fallback");
  EXPECT_EQ(wire::text(pugi::xml_node(), "Name", "absent"), "absent");
  EXPECT_EQ(wire::find_all(doc.root(), "Name").size(), 2u);
  EXPECT_STREQ(wire::first(doc.root(), {"Inner", "Empty"}).name(), "Empty");
  EXPECT_THROW(wire::xml("<Unclosed>"), XmlParseError);
  EXPECT_THROW(wire::xml(""), XmlParseError);
}

TEST(Xml, TagsNeedBothKeyAndValue) {
  const XmlDocument doc = wire::xml(
      "<item><vpcId>v</vpcId><tagSet><item><key>Name</key><value>main</value></item><item><Key>env</Key>"
      "<Value> prod </Value></item><item><key>orphan</key></item></tagSet></item>");
  EXPECT_EQ(wire::tags(doc.root()), Json::parse(R"([{"Key":"Name","Value":"main"},{"Key":"env","Value":"prod"}])"));
  EXPECT_EQ(wire::tags(pugi::xml_node()), Json::array());
}

}  // namespace
}  // namespace varnmoor
