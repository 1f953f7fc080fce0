/*
 * Settles where a service's requests go and refuses an explicit URL that cannot be used.
 * check_endpoint_url takes the URL apart with split_url and host_of and tests the parts in turn,
 * ending at the first failure through refuse. The Endpoint constructor runs that check before it
 * splits the same URL for its own members; without a URL it builds the regional AWS name.
 * connection then hands the stored values to HttpConnection.
 */
#include "stdlib_aws/endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "provider/aws_error.h"
#include "util/text.h"

namespace varnmoor {

namespace {

// Scheme (lower-cased, "https" when none is written) and network location of a URL.
struct UrlParts {
  std::string scheme = "https";
  std::string location;
};

UrlParts split_url(const std::string& url) {
  UrlParts parts;
  std::string rest = url;
  if (const auto separator = url.find("://"); separator != std::string::npos) {
    if (separator > 0) parts.scheme = ascii_lower(url.substr(0, separator));
    rest = url.substr(separator + 3);
  }
  parts.location = rest.substr(0, rest.find_first_of("/?#"));
  return parts;
}

// The host of a network location without its port: "[::1]:9000" gives "[::1]".
std::string_view host_of(std::string_view location) {
  // Without a closing bracket, find gives npos and npos + 1 wraps to 0, so "[::1" yields an empty
  // host, which check_endpoint_url refuses.
  if (location.starts_with('[')) return location.substr(0, location.find(']') + 1);
  return location.substr(0, location.find(':'));
}

[[noreturn]] void refuse(const std::string& url, const std::string& why) {
  throw AWSError("the endpoint URL '" + url + "' " + why, CODE_INVALID_ENDPOINT);
}

bool is_port(std::string_view text) {
  // The limit of five digits keeps std::stoi from overflowing: at most 99999 reaches it, and the
  // range test turns that away.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const int port = std::stoi(std::string(text));
  return port >= 1 && port <= 65535;
}

bool is_host_name(std::string_view host) {
  constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._";
  return !host.empty() && host.size() <= 253 && host.find_first_not_of(allowed) == std::string_view::npos;
}

bool is_ipv6_literal(std::string_view bracketed) {
  if (bracketed.size() < 3 || bracketed.front() != '[' || bracketed.back() != ']') return false;
  in6_addr address{};
  // inet_pton needs a zero-terminated string, which a string_view does not promise, hence the
  // copy.
  return ::inet_pton(AF_INET6, std::string(bracketed.substr(1, bracketed.size() - 2)).c_str(), &address) == 1;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (ascii_lower(host) == "localhost") return true;
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  const std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

void check_endpoint_url(const std::string& url) {
  const UrlParts parts = split_url(url);
  if (parts.scheme != "https" && parts.scheme != "http") {
    refuse(url, "has the scheme '" + parts.scheme + "'; AWS is reached over https:// (or http:// to a local test "
                "endpoint)");
  }
  if (parts.location.find('@') != std::string::npos) {
    refuse(url, "carries a user name or password; an endpoint URL names only the host and port, the credentials are "
                "AWS keys");
  }
  const std::string_view location = parts.location;
  const std::string_view host = host_of(location);
  // The host is a prefix of the location, so its size marks where the port begins: "[::1]:9000"
  // leaves ":9000".
  const std::string_view after_host = location.substr(host.size());
  const bool host_ok = host.starts_with('[') ? is_ipv6_literal(host) : is_host_name(host);
  if (!host_ok) refuse(url, "names no valid host; write it as https://host or https://host:port");
  if (!after_host.empty() && !(after_host.starts_with(':') && is_port(after_host.substr(1)))) {
    refuse(url, "has no valid port after the host; a port is a number from 1 to 65535");
  }
  if (parts.scheme == "http" && !is_loopback_host(host)) {
    refuse(url, "uses plain http:// to " + std::string(host) +
                    ", which is not this machine: the signed Authorization header and any session token would "
                    "cross the network readable by anyone on the way. Use https://; plain http:// is allowed only "
                    "to a loopback address (127.0.0.0/8, ::1 or localhost), such as a local test endpoint");
  }
}

std::string public_endpoint_host(const std::string& prefix, const std::string& region) {
  const bool china = region.starts_with("cn-");
  return prefix + "." + region + (china ? ".amazonaws.com.cn" : ".amazonaws.com");
}

Endpoint::Endpoint(const std::optional<std::string>& endpoint_url, const std::string& region,
                   const std::string& prefix, std::string ca_bundle, ExchangeTimeouts timeouts)
    : ca_bundle_(std::move(ca_bundle)), timeouts_(timeouts) {
  if (!endpoint_url || endpoint_url->empty()) {
    scheme_ = "https";
    host_ = public_endpoint_host(prefix, region);
    return;
  }
  // Throws before the members are set, so no Endpoint exists for a refused URL.
  check_endpoint_url(*endpoint_url);
  UrlParts parts = split_url(*endpoint_url);
  scheme_ = std::move(parts.scheme);
  // The port stays in host_, as the signed "host" header needs it.
  host_ = std::move(parts.location);
}

HttpConnection Endpoint::connection() const {
  return HttpConnection(scheme_, host_, timeouts_.stall, ca_bundle_, timeouts_.deadline);
}

}  // namespace varnmoor
