#include "stdlib_aws/endpoint.h"

#include "stdlib_aws/text_util.h"

namespace varnmoor {

std::string public_endpoint_host(const std::string& prefix, const std::string& region) {
  const bool china = region.starts_with("cn-");
  return prefix + "." + region + (china ? ".amazonaws.com.cn" : ".amazonaws.com");
}

Endpoint::Endpoint(const std::optional<std::string>& endpoint_url, const std::string& region,
                   const std::string& prefix, std::string ca_bundle)
    : ca_bundle_(std::move(ca_bundle)) {
  if (!endpoint_url || endpoint_url->empty()) {
    scheme_ = "https";
    host_ = public_endpoint_host(prefix, region);
    return;
  }
  const std::string& url = *endpoint_url;
  std::string rest = url;
  scheme_ = "https";
  if (const auto separator = url.find("://"); separator != std::string::npos) {
    if (separator > 0) scheme_ = url.substr(0, separator);
    scheme_ = wire::lower(scheme_);
    rest = url.substr(separator + 3);
  }
  host_ = rest.substr(0, rest.find_first_of("/?#"));
}

HttpConnection Endpoint::connection() const {
  return HttpConnection(scheme_, host_, HttpConnection::DEFAULT_TIMEOUT, ca_bundle_);
}

}  // namespace varnmoor
