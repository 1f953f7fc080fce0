// Where one service's requests go: scheme and host (with ":port" when an
// explicit endpoint URL gives one). The host is also the signed "host" header.
//
// Every endpoint URL, wherever it comes from (an option, a variable, a config
// file), is checked here before a client is built on it: https to any host,
// plain http only to this machine's loopback addresses, since plain HTTP
// carries the signed Authorization header and any session token readable by
// anyone on the way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "stdlib_aws/http_connection.h"
#include "stdlib_aws/transport_options.h"

namespace varnmoor {

// Code of the AWSError thrown for an endpoint URL the transport will not use.
inline constexpr const char* CODE_INVALID_ENDPOINT = "InvalidEndpoint";

// 127.0.0.0/8 (dotted quad), ::1 (bracketed or bare) or "localhost", without a port.
bool is_loopback_host(std::string_view host);

// Throws AWSError (CODE_INVALID_ENDPOINT) naming what is wrong and what to use
// instead when `url` has a scheme other than http or https, no host, a user
// name or password, characters no host name has, a port outside 1-65535, or
// the scheme http and a host that is not a loopback address.
void check_endpoint_url(const std::string& url);

class Endpoint {
 public:
  // With a non-empty endpoint URL (checked by check_endpoint_url): its scheme
  // ("https" when it has none) and its network location; path, query and
  // fragment are ignored. Without one: HTTPS to the public regional endpoint of
  // `prefix` in `region`. TLS trusts `ca_bundle` (a PEM file) instead of the
  // system's store when it is given.
  Endpoint(const std::optional<std::string>& endpoint_url, const std::string& region, const std::string& prefix,
           std::string ca_bundle = {}, ExchangeTimeouts timeouts = {});

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  const std::string& ca_bundle() const { return ca_bundle_; }
  const ExchangeTimeouts& timeouts() const { return timeouts_; }

  // A connection to the host; nothing is opened until it is used, and then
  // the calling thread's kept-alive connection is reused when there is one.
  HttpConnection connection() const;

 private:
  std::string scheme_;
  std::string host_;
  std::string ca_bundle_;
  ExchangeTimeouts timeouts_;
};

// "{prefix}.{region}.amazonaws.com" (".amazonaws.com.cn" for the China regions).
std::string public_endpoint_host(const std::string& prefix, const std::string& region);

}  // namespace varnmoor
