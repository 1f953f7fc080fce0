// The signer's own rules, and its header set against botocore's for every
// request shape the clients send, at one fixed instant.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "stdlib_aws/digest.h"
#include "stdlib_aws/sigv4_signer.h"
#include "stdlib_aws/std_s3.h"
#include "support/peer_process.h"
#include "util/json.h"

namespace varnmoor {
namespace {

// The same instant is written out as "20260101T120000Z" in the expected headers and in the cases
// sent to botocore; all of them have to change together.
const SigV4Signer::Instant FIXED = std::chrono::system_clock::from_time_t(1767268800);  // 2026-01-01T12:00:00Z
// The signer is given the hash of the body and not the body itself, so tests that are not about
// the payload can share this one.
const std::string EMPTY_HASH = wire::sha256_hex("");

TEST(SigV4Signer, SigningKeyMatchesThePublishedDerivation) {
  // The worked example of the AWS documentation (IAM, us-east-1, 20120215).
  const SigV4Signer signer("AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "", "us-east-1", "iam");
  // The key is derived by chained HMACs from the secret, the day, the region and the service. The
  // access key id has no part in it, and the result is raw bytes, hence the hex conversion.
  EXPECT_EQ(wire::to_hex(signer.signing_key("20120215")),
            "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

TEST(SigV4Signer, QueryCallSignsExactlyItsHeadersAndTheTokenFourth) {
  // The mixed-case name and the outer spaces are deliberate: the result must hold the name in
  // lower case and the value trimmed, both as signed and as sent.
  const HeaderMap form{{"Content-Type", "  application/x-www-form-urlencoded; charset=utf-8 "}};
  const SigV4Signer plain("AK", "SK", "", "eu-west-1", "ec2");
  const SignedRequest a = plain.sign_stages("POST", "ec2.eu-west-1.amazonaws.com", "/", {}, form, EMPTY_HASH, FIXED);
  // The comma and space after the last name pin the end of the list, so one more signed header
  // would fail the test.
  EXPECT_NE(a.headers.at("authorization").find("SignedHeaders=content-type;host;x-amz-date, "), std::string::npos);
  EXPECT_EQ(a.headers.at("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_EQ(a.headers.at("x-amz-date"), "20260101T120000Z");
  EXPECT_NE(a.headers.at("authorization").find("Credential=AK/20260101/eu-west-1/ec2/aws4_request"), std::string::npos);
  // The payload hash header belongs to the S3 rules; for ec2 the hash enters the signature without
  // being sent.
  EXPECT_FALSE(a.headers.contains("x-amz-content-sha256"));

  // A session token adds one more signed header. The list is in alphabetical order, which puts
  // x-amz-security-token after x-amz-date, and the value is sent without any encoding.
  const SigV4Signer temporary("ASIAEXAMPLE", "SK", "token/with+chars", "eu-west-1", "ec2");
  const SignedRequest b = temporary.sign_stages("POST", "h", "/", {}, form, EMPTY_HASH, FIXED);
  EXPECT_NE(b.headers.at("authorization").find("SignedHeaders=content-type;host;x-amz-date;x-amz-security-token, "),
            std::string::npos);
  EXPECT_EQ(b.headers.at("x-amz-security-token"), "token/with+chars");
}

TEST(SigV4Signer, CanonicalRequestLayout) {
  const SigV4Signer signer("AK", "SK", "", "us-east-1", "mgn");
  // An empty path is "/"; an empty line separates headers from the signed list;
  // the signer's own host and date replace a caller's.
  const SignedRequest r = signer.sign_stages("POST", "mgn.us-east-1.amazonaws.com", "", {{"b", "2"}, {"a", "x y"}},
                                             {{"Host", "evil"}, {"X-Amz-Date", "1999"}, {"X-Custom", " a  b "}},
                                             EMPTY_HASH, FIXED);
  // The query is sorted by name although "b" was passed first, and its space becomes %20, not a
  // plus sign.
  EXPECT_EQ(r.canonical_request,
            "POST\n/\na=x%20y&b=2\nhost:mgn.us-east-1.amazonaws.com\nx-amz-date:20260101T120000Z\nx-custom:a  b\n\n"
            "host;x-amz-date;x-custom\n" + EMPTY_HASH);
  EXPECT_EQ(r.headers.at("host"), "mgn.us-east-1.amazonaws.com");
  // A path that already holds escapes has its "%" encoded again outside S3.
  const SignedRequest escaped = signer.sign_stages("GET", "h", "/a%20b/c d", {}, {}, EMPTY_HASH, FIXED);
  // The first 18 characters are the method and the path: the given "%20" turns into "%2520", while
  // the bare space turns into "%20".
  EXPECT_EQ(escaped.canonical_request.substr(0, 18), "GET\n/a%2520b/c%20d");
}

TEST(SigV4Signer, FixedInstantGivesTheSameHeadersEveryTime) {
  const SigV4Signer signer("AK", "SK", "", "us-east-1", "sts");
  const HeaderMap first = signer.sign("POST", "h", "/", {}, {}, EMPTY_HASH, FIXED);
  // x-amz-date counts in whole seconds, so waiting 1.1 s is sure to cross into another second. A
  // signer that read the system clock would then give different headers.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(signer.sign("POST", "h", "/", {}, {}, EMPTY_HASH, FIXED), first);
  EXPECT_NE(signer.sign("POST", "h", "/", {}, {}, EMPTY_HASH, FIXED + std::chrono::seconds(1)), first);
}

TEST(SigV4Signer, S3RulesSignThePayloadHashAndTheKeyEncodedOnce) {
  const SigV4Signer signer("AK", "SK", "", "us-east-1", "s3");
  const std::string hash = wire::sha256_hex("data");
  // object_path has already encoded the key, and the S3 rules sign that path unchanged. Encoded
  // again as for other services, "a%20b" would be signed as "a%2520b" and no longer match the key.
  const SignedRequest r = signer.sign_stages("PUT", "h", StdS3::object_path("bucket", "dir/a b.vmdk"), {},
                                             {{"content-type", "application/octet-stream"}}, hash, FIXED);
  EXPECT_EQ(r.headers.at("x-amz-content-sha256"), hash);
  EXPECT_EQ(r.canonical_request.substr(0, 26), "PUT\n/bucket/dir/a%20b.vmdk");
}

// ---- botocore at a fixed instant -------------------------------------------------

struct Shape {
  std::string name;
  std::string service;
  std::string method;
  // Already encoded where needed: it goes into botocore's URL and to our signer as the same text.
  std::string path;
  QueryParams query;
  HeaderMap headers;
  std::string body;
  // Empty means long-term credentials, with no token header expected.
  std::string token;
};

// Has botocore sign the same shapes: the cases go as JSON through a temporary file to a Python
// script's standard input, and its output is parsed as one set of headers per shape, in the order
// given.
Json botocore_headers(const std::vector<Shape>& shapes, const std::string& host) {
  Json cases = Json::array();
  for (const Shape& s : shapes) {
    const std::string query = s.query.empty() ? "" : "?" + wire::form_encode_pairs(s.query);
    // Region, keys and timestamp are fixed here and must agree with the signer built in the test
    // below and with FIXED, or no signature can match.
    cases.push_back({{"service", s.service}, {"region", "eu-central-1"}, {"access_key", "AKIDEXAMPLE"},
                     {"secret_key", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"}, {"token", s.token},
                     {"method", s.method}, {"url", "http://" + host + s.path + query},
                     {"headers", Json(s.headers)}, {"body", s.body}, {"timestamp", "20260101T120000Z"}});
  }
  // The process id keeps test programs running at the same time from overwriting each other's
  // cases.
  const std::filesystem::path input = std::filesystem::temp_directory_path() / ("botocore-cases-" + std::to_string(::getpid()));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script reads it.
  std::ofstream(input) << cases.dump();
  const std::string command = testing::python3() + " " + testing::fixture("aws_endpoint/botocore_sign.py") + " < " + input.string();
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // pclose waits for the script to end, so its input is removed only after that. Parsing comes
  // last, and output that can't be parsed leaves no file behind.
  if (pipe != nullptr) ::pclose(pipe);
  std::filesystem::remove(input);
  return parse_json(output);
}

TEST(SigV4Signer, HeadersEqualBotocoresForEveryRequestShapeOfTheClients) {
  const std::string form = "application/x-www-form-urlencoded; charset=utf-8";
  const std::string object = StdS3::object_path("varnmoor-images", "vmie/web 01 \xC3\xBC.vmdk");
  // Between them the shapes cover a token with characters that encoding would change, a parameter
  // with an empty value, two parameters, an empty body and an XML body.
  const std::vector<Shape> shapes = {
      {"sts query", "sts", "POST", "/", {}, {{"content-type", form}}, "Action=GetCallerIdentity&Version=2011-06-15", ""},
      {"sts query with token", "sts", "POST", "/", {}, {{"content-type", form}},
       "Action=GetCallerIdentity&Version=2011-06-15", "FwoGZXIvYXdzEBYaDOTOKEN/+="},
      {"ec2 query", "ec2", "POST", "/", {}, {{"content-type", form}},
       "Action=DescribeSubnets&Version=2016-11-15&Filter.1.Name=vpc-id&Filter.1.Value.1=vpc-1", ""},
      {"mgn json", "mgn", "POST", "/DescribeJobs", {}, {{"content-type", "application/json"}},
       R"({"filters":{},"maxResults":1})", ""},
      {"s3 put", "s3", "PUT", object, {}, {{"content-type", "application/octet-stream"}}, "disk image bytes", ""},
      {"s3 create", "s3", "POST", object, {{"uploads", ""}}, {{"content-type", "application/octet-stream"}}, "", ""},
      {"s3 part", "s3", "PUT", object, {{"partNumber", "1"}, {"uploadId", "VXBsb2FkIElE-x_y.z"}},
       {{"content-type", "application/octet-stream"}}, "part bytes", ""},
      {"s3 complete", "s3", "POST", object, {{"uploadId", "VXBsb2FkIElE-x_y.z"}}, {{"content-type", "application/xml"}},
       StdS3::completion_document({{1, "abc"}, {2, "def"}}), "tok"},
  };
  // The port is part of the host value that is signed.
  const std::string host = "127.0.0.1:4566";
  const Json expected = botocore_headers(shapes, host);
  // Stops here if the script returned too few answers, since the loop indexes both lists together.
  ASSERT_EQ(expected.size(), shapes.size());
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Shape& s = shapes[i];
    SCOPED_TRACE(s.name);
    const SigV4Signer signer("AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", s.token, "eu-central-1",
                             s.service);
    const HeaderMap ours = signer.sign(s.method, host, s.path, s.query, s.headers, wire::sha256_hex(s.body), FIXED);
    // The full sets are compared, so a header too many or too few fails as well. The authorization
    // value depends on each signing stage, so a difference in one of them shows up here.
    EXPECT_EQ(Json(ours), Json(expected[i].get<std::map<std::string, std::string>>()));
  }
}

}  // namespace
}  // namespace varnmoor
