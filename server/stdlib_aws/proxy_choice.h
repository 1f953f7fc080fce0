// Which proxy an exchange goes through, decided here rather than left to
// libcurl's defaults, the way the AWS command line decides it:
//
// - https endpoints use https_proxy (or HTTPS_PROXY), plain-http endpoints
//   http_proxy (or HTTP_PROXY); the lower-case name wins when both are set.
//   ALL_PROXY is not read.
// - no_proxy (or NO_PROXY) exempts hosts: a comma-separated list of names
//   ("example.com" and ".example.com" both match the name and every name
//   under it), "*" for every host, an entry with ":port" only on that port,
//   and IPv4 networks written as address/bits ("10.0.0.0/8").
// - Through a proxy an https endpoint is reached by a CONNECT tunnel, and TLS
//   runs end to end inside it: the endpoint's certificate and host name are
//   checked exactly as without a proxy.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varnmoor {

// A variable's value, absent when unset or empty.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_environment(const char* name);

// The proxy URL for an exchange with `host` ("name", "name:port", "[v6]:port")
// over `scheme` ("https" or "http"), or "" to go direct.
std::string proxy_for(std::string_view scheme, std::string_view host,
                      const EnvironmentLookup& environment = process_environment);

// Whether the no_proxy list exempts `host` ("name", "name:port", "[v6]:port").
bool exempt_from_proxy(std::string_view host, std::string_view no_proxy);

}  // namespace varnmoor
