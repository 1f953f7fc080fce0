/*
 * Turns one request into the header set that authenticates it to AWS. The caller's headers are
 * normalised and completed first, then written out as the canonical request, whose hash goes into
 * the string to sign, which is signed with a key derived for that day, region and service. Each
 * stage consumes the one before it, so their order is fixed. A single instant supplies both the
 * timestamp and the date in the scope, which have to agree for AWS to accept the signature.
 */
#include "stdlib_aws/sigv4_signer.h"

#include <ctime>

#include "stdlib_aws/digest.h"
#include "util/text.h"

namespace varnmoor {

namespace {

// The formatted text has to fit in 31 characters plus the terminator, since strftime returns 0
// otherwise and the result would be empty. The longer pattern used here gives 16: eight date
// digits, T, six time digits and Z.
std::string format_utc(SigV4Signer::Instant instant, const char* pattern) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &parts);
  return std::string(buffer, length);
}

}  // namespace

// s3_rules_ is computed from the member service_, not from the parameter already moved from, so
// service_ has to stay declared before s3_rules_ in the class.
SigV4Signer::SigV4Signer(std::string access_key, std::string secret_key, std::string session_token,
                         std::string region, std::string service)
    : access_key_(std::move(access_key)),
      secret_key_(std::move(secret_key)),
      session_token_(std::move(session_token)),
      region_(std::move(region)),
      service_(std::move(service)),
      s3_rules_(service_ == "s3") {}

// Each raw digest is the key of the next step. The date stamp passed in must be the one in the
// credential scope, or the signature will not verify.
std::string SigV4Signer::signing_key(const std::string& date_stamp) const {
  const std::string k_date = wire::hmac_sha256("AWS4" + secret_key_, date_stamp);
  const std::string k_region = wire::hmac_sha256(k_date, region_);
  const std::string k_service = wire::hmac_sha256(k_region, service_);
  return wire::hmac_sha256(k_service, "aws4_request");
}

std::string SigV4Signer::canonical_uri(const std::string& path) const {
  // S3 object keys arrive percent-encoded already and are signed as sent.
  const std::string encoded = s3_rules_ ? path : wire::uri_encode(path, /*keep_slash=*/true);
  return encoded.empty() ? "/" : encoded;
}

HeaderMap SigV4Signer::sign(const std::string& method, const std::string& host, const std::string& path,
                            const QueryParams& query, const HeaderMap& headers, const std::string& payload_hash,
                            std::optional<Instant> instant) const {
  return sign_stages(method, host, path, query, headers, payload_hash, instant).headers;
}

SignedRequest SigV4Signer::sign_stages(const std::string& method, const std::string& host, const std::string& path,
                                       const QueryParams& query, const HeaderMap& headers,
                                       const std::string& payload_hash, std::optional<Instant> instant) const {
  const Instant when = instant.value_or(std::chrono::system_clock::now());
  const std::string amz_date = format_utc(when, "%Y%m%dT%H%M%SZ");
  const std::string date_stamp = format_utc(when, "%Y%m%d");

  SignedRequest out;
  // Lower-casing merges names that differ only in case. Upper case sorts first in the map, so of
  // "X-A" and "x-a" the value of "x-a" stays.
  for (const auto& [name, value] : headers) out.headers[ascii_lower(name)] = trim(value);
  // Set after the copy, so these replace any values the caller gave under the same names, and
  // before the loop below, so they are signed too.
  out.headers["host"] = host;
  out.headers["x-amz-date"] = amz_date;
  if (!session_token_.empty()) out.headers["x-amz-security-token"] = session_token_;
  if (s3_rules_) out.headers["x-amz-content-sha256"] = payload_hash;

  std::string canonical_headers;
  std::string signed_headers;
  for (const auto& [name, value] : out.headers) {  // std::map iterates in sorted order
    canonical_headers += name + ":" + value + "\n";
    if (!signed_headers.empty()) signed_headers += ';';
    signed_headers += name;
  }

  // canonical_headers already ends in a newline; the extra one makes the blank line the format
  // requires before the list of signed names.
  out.canonical_request = method + "\n" + canonical_uri(path) + "\n" + wire::canonical_query(query) + "\n" +
                          canonical_headers + "\n" + signed_headers + "\n" + payload_hash;
  const std::string scope = date_stamp + "/" + region_ + "/" + service_ + "/aws4_request";
  out.string_to_sign =
      "AWS4-HMAC-SHA256\n" + amz_date + "\n" + scope + "\n" + wire::sha256_hex(out.canonical_request);
  out.signature = wire::to_hex(wire::hmac_sha256(signing_key(date_stamp), out.string_to_sign));
  // Added last because it carries the signature, and so is not among the signed headers.
  out.headers["authorization"] = "AWS4-HMAC-SHA256 Credential=" + access_key_ + "/" + scope +
                                 ", SignedHeaders=" + signed_headers + ", Signature=" + out.signature;
  return out;
}

}  // namespace varnmoor
