/*
 * Collects the non-empty secrets of one signed request, lists each in three spellings and builds a
 * Redactor from them, which then rewrites an answer's body and header values in place.
 */
#include "stdlib_aws/request_secrets.h"

#include "stdlib_aws/uri_encode.h"

namespace varnmoor {

namespace {

// For example, "a/b" becomes "a\/b"; other characters pass through unchanged.
std::string json_escaped_slashes(const std::string& value) {
  std::string out;
  for (const char c : value) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

Redactor request_secrets(const AwsKeys& signed_with, const HeaderMap& sent) {
  std::vector<std::string> values{signed_with.secret_access_key, signed_with.session_token};
  // HeaderMap lookups are case-sensitive, so these names match the lower-case form that
  // SigV4Signer::sign produces.
  for (const char* header : {"authorization", "x-amz-security-token", "x-amz-sso_bearer_token"}) {
    if (const auto found = sent.find(header); found != sent.end()) values.push_back(found->second);
  }
  std::vector<std::string> forms;
  for (const std::string& value : values) {
    // A missing session token is an empty string and gives nothing to search for.
    if (value.empty()) continue;
    forms.push_back(value);
    forms.push_back(wire::uri_encode(value));
    forms.push_back(json_escaped_slashes(value));
  }
  return Redactor(forms);
}

void redact_answer(const Redactor& secrets, HttpResponse& answer) {
  secrets.redact_in_place(answer.body);
  for (auto& [name, value] : answer.headers) secrets.redact_in_place(value);
}

}  // namespace varnmoor
