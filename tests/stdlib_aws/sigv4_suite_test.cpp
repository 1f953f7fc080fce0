// The published Signature Version 4 test suite, stage by stage, with a frozen clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "stdlib_aws/digest.h"
#include "stdlib_aws/sigv4_signer.h"
#include "util/file_io.h"
#include "util/json.h"

namespace varnmoor {
namespace {

namespace fs = std::filesystem;

const fs::path SUITE = fs::path(VARNMOOR_SHARED_TESTDATA) / "sigv4" / "v4";

// Cases that need what this signer deliberately does not do.
const std::map<std::string, std::string> NOT_APPLICABLE = {
    {"get-relative-normalized", "path normalisation"},
    {"get-relative-relative-normalized", "path normalisation"},
    {"get-slash-dot-slash-normalized", "path normalisation"},
    {"get-slash-normalized", "path normalisation"},
    {"get-slash-pointless-dot-normalized", "path normalisation"},
    {"get-slashes-normalized", "path normalisation"},
    {"get-header-value-multiline", "folded header lines; inner white space is kept"},
    {"get-header-value-trim", "inner white space of a header value is kept"},
    {"post-sts-header-after", "the session token is added after signing; this signer always signs it"},
};

// Turns %XX escapes into raw bytes and copies the rest, '+' included. In "a%20b" the escape at
// index 1 gives byte 32, i moves to 3, and the loop goes on at 'b'. A '%' with fewer than two
// characters after it is copied as it stands.
std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct ParsedRequest {
  std::string method;
  std::string path;
  QueryParams query;
  std::string host;
  HeaderMap headers;  // repeated names joined by ","
  std::string body;
};

ParsedRequest parse_request(const std::string& text) {
  ParsedRequest out;
  // The first empty line ends the head. Without one, the whole text is the head and the body is
  // empty.
  const std::size_t head_end = text.find("\n\n");
  const std::string head = text.substr(0, head_end);
  out.body = head_end == std::string::npos ? "" : text.substr(head_end + 2);
  std::size_t line_end = head.find('\n');
  const std::string request_line = head.substr(0, line_end);
  out.method = request_line.substr(0, request_line.find(' '));
  // The target runs from the first space to the last, so it may hold spaces itself: in "GET /a b
  // HTTP/1.1" they stand at 3 and 8, which leaves the four characters "/a b".
  const std::string target =
      request_line.substr(out.method.size() + 1, request_line.rfind(' ') - out.method.size() - 1);
  const std::size_t question = target.find('?');
  out.path = target.substr(0, question);
  if (question != std::string::npos) {
    std::string rest = target.substr(question + 1);
    while (!rest.empty()) {
      const std::string pair = rest.substr(0, rest.find('&'));
      rest = rest.find('&') == std::string::npos ? "" : rest.substr(rest.find('&') + 1);
      const std::size_t equals = pair.find('=');
      // Decoded because wire::canonical_query encodes a literal '%' again: "%20" left as it is
      // would come out as "%2520". A name without '=' gets an empty value.
      out.query.emplace_back(percent_decode(pair.substr(0, equals)),
                             equals == std::string::npos ? "" : percent_decode(pair.substr(equals + 1)));
    }
  }
  std::string last_name;
  // line_end sits on the newline before the next header, so npos, as after a bare request line,
  // ends the loop.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 1;
    line_end = head.find('\n', start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    if (line.empty()) continue;
    if (line[0] == ' ' || line[0] == '\t') {  // folded continuation
      out.headers[last_name] += "\n" + line;
      continue;
    }
    const std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    // Lower case lets names that differ only in case join under one key. The cast is needed
    // because tolower does not take negative char values.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string value = line.substr(colon + 1);
    last_name = name;
    if (name == "host") {
      out.host = value;
    } else if (out.headers.contains(name)) {
      out.headers[name] += "," + value;
    } else {
      out.headers[name] = value;
    }
  }
  return out;
}

std::string authorization_line(const std::string& signed_request) {
  const std::size_t at = signed_request.find("Authorization:");
  // 14 is the length of "Authorization:". With no newline after it, the count reaches past the
  // end, where substr stops.
  return signed_request.substr(at + 14, signed_request.find('\n', at) - at - 14);
}

// The fields start at zero because strptime sets only what the format names. timegm reads them as
// UTC, where mktime would apply the machine's time zone.
SigV4Signer::Instant parse_instant(const std::string& iso) {
  std::tm parts{};
  strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::chrono::system_clock::from_time_t(timegm(&parts));
}

TEST(SigV4Suite, EveryApplicableCaseMatchesAtEveryStage) {
  ASSERT_TRUE(fs::is_directory(SUITE)) << SUITE;
  std::set<std::string> checked;
  for (const fs::directory_entry& entry : fs::directory_iterator(SUITE)) {
    const std::string name = entry.path().filename().string();
    if (NOT_APPLICABLE.contains(name)) continue;
    SCOPED_TRACE(name);
    const Json context = parse_json(read_file(entry.path() / "context.json"));
    ParsedRequest request = parse_request(read_file(entry.path() / "request.txt"));
    const std::string payload_hash = wire::sha256_hex(request.body);
    // "sign_body" cases sign the payload hash as a header, as S3 does.
    if (context.value("sign_body", false)) request.headers["x-amz-content-sha256"] = payload_hash;
    const Json& keys = context.at("credentials");
    const SigV4Signer signer(keys.at("access_key_id"), keys.at("secret_access_key"), keys.value("token", ""),
                             context.at("region"), context.at("service"));
    const SignedRequest result =
        signer.sign_stages(request.method, request.host, request.path, request.query, request.headers,
                           payload_hash, parse_instant(context.at("timestamp")));
    // Compared in the order the stages build on each other, so the first mismatch reported is the
    // stage to look at.
    EXPECT_EQ(result.canonical_request, read_file(entry.path() / "header-canonical-request.txt"));
    EXPECT_EQ(result.string_to_sign, read_file(entry.path() / "header-string-to-sign.txt"));
    EXPECT_EQ(result.signature, read_file(entry.path() / "header-signature.txt"));
    EXPECT_EQ(result.headers.at("authorization"), authorization_line(read_file(entry.path() / "header-signed-request.txt")));
    checked.insert(name);
  }
  // Each folder is either checked or skipped, so the sum is off when a skipped name has no folder
  // any more. If one of the nine is renamed, its new name is checked, yet the list still counts
  // nine, and the sum is one too high.
  EXPECT_EQ(checked.size() + NOT_APPLICABLE.size(), static_cast<std::size_t>(std::distance(
                                                        fs::directory_iterator(SUITE), fs::directory_iterator())));
  // The sum above still holds when a checked folder disappears, as both sides drop by one; this
  // floor notices it.
  EXPECT_GE(checked.size(), 28u);
}

}  // namespace
}  // namespace varnmoor
