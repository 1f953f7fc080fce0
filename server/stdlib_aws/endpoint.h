// Where one service's requests go: scheme and host (with ":port" when an
// explicit endpoint URL gives one). The host is also the signed "host" header.
#pragma once

#include <optional>
#include <string>

#include "stdlib_aws/http_connection.h"

namespace varnmoor {

class Endpoint {
 public:
  // With a non-empty endpoint URL: its scheme ("https" when it has none) and its
  // network location; path, query and fragment are ignored. Without one: HTTPS
  // to the public regional endpoint of `prefix` in `region`.
  Endpoint(const std::optional<std::string>& endpoint_url, const std::string& region, const std::string& prefix);

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }

  // A new connection to the host; nothing is opened until it is used.
  HttpConnection connection() const;

 private:
  std::string scheme_;
  std::string host_;
};

// "{prefix}.{region}.amazonaws.com" (".amazonaws.com.cn" for the China regions).
std::string public_endpoint_host(const std::string& prefix, const std::string& region);

}  // namespace varnmoor
