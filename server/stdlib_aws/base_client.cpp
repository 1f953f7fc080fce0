#include "stdlib_aws/base_client.h"

#include "provider/aws_error.h"

namespace varnmoor {

namespace {

std::string region_of(const Credentials& credentials) {
  return credentials.region.empty() ? "us-east-1" : credentials.region;
}

}  // namespace

BaseClient::BaseClient(Credentials credentials, std::string service, std::optional<std::string> endpoint_url,
                       std::string prefix)
    : credentials_(std::move(credentials)),
      service_(std::move(service)),
      region_(region_of(credentials_)),
      endpoint_(endpoint_url, region_, prefix.empty() ? service_ : prefix),
      signer_(credentials_.access_key_id, credentials_.secret_access_key, credentials_.session_token, region_,
              service_) {}

HttpResponse BaseClient::request(const std::string& method, const std::string& path, const QueryParams& query,
                                 const HeaderMap& headers, const RequestBody& body,
                                 const std::optional<std::string>& payload_hash, const std::string& what) const {
  const std::string hash = payload_hash ? *payload_hash : body.sha256_hex();
  const HeaderMap signed_headers = signer_.sign(method, endpoint_.host(), path, query, headers, hash);
  const std::string target = query.empty() ? path : path + "?" + wire::form_encode_pairs(query);
  try {
    return endpoint_.connection().exchange(method, target, signed_headers, body);
  } catch (const NetworkFailure& failure) {
    throw AWSError("network error calling " + service_ + " " + what + ": " + failure.what(), "NetworkError");
  }
}

}  // namespace varnmoor
