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
  // to the public regional endpoint of `prefix` in `region`. TLS trusts
  // `ca_bundle` (a PEM file) instead of the system's store when it is given.
  Endpoint(const std::optional<std::string>& endpoint_url, const std::string& region, const std::string& prefix,
           std::string ca_bundle = {});

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  const std::string& ca_bundle() const { return ca_bundle_; }

  // A connection to the host; nothing is opened until it is used, and then
  // the calling thread's kept-alive connection is reused when there is one.
  HttpConnection connection() const;

 private:
  std::string scheme_;
  std::string host_;
  std::string ca_bundle_;
};

// "{prefix}.{region}.amazonaws.com" (".amazonaws.com.cn" for the China regions).
std::string public_endpoint_host(const std::string& prefix, const std::string& region);

}  // namespace varnmoor
