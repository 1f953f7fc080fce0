// AWS Signature Version 4 (header form, HMAC-SHA256).
//
// A signer is immutable after construction and caches nothing: the signing key
// is derived anew for each request, so one signer serves any number of threads.
// For the "s3" service it follows S3's own rules: the payload hash travels in
// the signed header "x-amz-content-sha256", and the path (whose object key the
// caller has already percent-encoded) is the canonical URI as it stands.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "stdlib_aws/uri_encode.h"

namespace varnmoor {

// Header names to values; after signing every name is lower case.
using HeaderMap = std::map<std::string, std::string>;

// Every stage of one signature, for callers that need more than the headers.
struct SignedRequest {
  HeaderMap headers;  // the complete header set to send, "authorization" included
  std::string canonical_request;
  std::string string_to_sign;
  std::string signature;
};

class SigV4Signer {
 public:
  using Instant = std::chrono::system_clock::time_point;

  SigV4Signer(std::string access_key, std::string secret_key, std::string session_token, std::string region,
              std::string service);

  const std::string& access_key() const { return access_key_; }
  const std::string& region() const { return region_; }
  const std::string& service() const { return service_; }

  // HMAC chain "AWS4"+secret -> date stamp -> region -> service -> "aws4_request".
  std::string signing_key(const std::string& date_stamp) const;

  // The header set to send for this request, signed at `instant` (now when absent).
  HeaderMap sign(const std::string& method, const std::string& host, const std::string& path, const QueryParams& query,
                 const HeaderMap& headers, const std::string& payload_hash,
                 std::optional<Instant> instant = std::nullopt) const;

  // As sign, with the intermediate stages.
  SignedRequest sign_stages(const std::string& method, const std::string& host, const std::string& path,
                            const QueryParams& query, const HeaderMap& headers, const std::string& payload_hash,
                            std::optional<Instant> instant = std::nullopt) const;

 private:
  std::string canonical_uri(const std::string& path) const;

  std::string access_key_;
  std::string secret_key_;
  std::string session_token_;
  std::string region_;
  std::string service_;
  bool s3_rules_;
};

}  // namespace varnmoor
