/*
 * Picks the proxy URL for a host from variables read through a lookup function, or an empty string
 * for a direct connection. The scheme selects the variable, and the host is then tested against
 * the comma-separated exemption list, one entry at a time. The host and each name entry are split
 * into name and port by the same function, so letter case and a trailing dot make no difference
 * between them.
 */
#include "stdlib_aws/proxy_choice.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>

#include "util/text.h"

namespace varnmoor {

namespace {

struct HostPort {
  std::string name;  // lower case, IPv6 without brackets
  std::string port;  // empty when none is written
};

HostPort split_host(std::string_view host) {
  HostPort out;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    out.name = ascii_lower(host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    if (close != std::string_view::npos && close + 1 < host.size() && host[close + 1] == ':') {
      out.port = std::string(host.substr(close + 2));
    }
    return out;
  }
  const auto colon = host.rfind(':');
  // More than one colon is a bare IPv6 address, which has no port.
  if (colon != std::string_view::npos && host.find(':') == colon) {
    out.name = ascii_lower(host.substr(0, colon));
    out.port = std::string(host.substr(colon + 1));
  } else {
    out.name = ascii_lower(host);
  }
  while (!out.name.empty() && out.name.back() == '.') out.name.pop_back();  // "example.com." is example.com
  return out;
}

std::optional<std::uint32_t> ipv4(const std::string& text) {
  in_addr address{};
  // inet_pton takes only a full dotted quad, so a host name or an IPv6 address gives nullopt and
  // never matches a network entry.
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

bool in_network(const std::string& name, std::string_view entry) {
  const auto slash = entry.find('/');
  const auto host = ipv4(name);
  const auto network = ipv4(std::string(entry.substr(0, slash)));
  const std::string bits_text(entry.substr(slash + 1));
  if (!host || !network || bits_text.empty() || bits_text.size() > 2 ||
      bits_text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int bits = std::stoi(bits_text);
  if (bits > 32) return false;
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (*host & mask) == (*network & mask);
}

bool matches(const HostPort& host, std::string_view raw_entry) {
  std::string entry = ascii_lower(trim(raw_entry));
  if (entry.empty()) return false;
  if (entry == "*") return true;
  if (entry.find('/') != std::string::npos) return in_network(host.name, entry);
  // "*.example.com" loses its star here and its dot on the next line, so it matches example.com
  // itself as well.
  if (entry.starts_with("*.")) entry.erase(0, 1);
  if (entry.starts_with('.')) entry.erase(0, 1);
  const HostPort wanted = split_host(entry);
  // An entry with a port does not match a host given without one.
  if (!wanted.port.empty() && wanted.port != host.port) return false;
  if (host.name == wanted.name) return true;
  // The added dot keeps the match on a label boundary: a.example.com is under example.com,
  // badexample.com is not.
  return host.name.size() > wanted.name.size() && host.name.ends_with("." + wanted.name);
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool exempt_from_proxy(std::string_view host, std::string_view no_proxy) {
  const HostPort parsed = split_host(host);
  std::size_t start = 0;
  // With <=, an empty list or a trailing comma yields one last empty entry, which matches nothing.
  while (start <= no_proxy.size()) {
    const auto comma = no_proxy.find(',', start);
    const std::string_view entry = no_proxy.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                          : comma - start);
    if (matches(parsed, entry)) return true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return false;
}

std::string proxy_for(std::string_view scheme, std::string_view host, const EnvironmentLookup& environment) {
  const bool tls = scheme != "http";
  auto proxy = environment(tls ? "https_proxy" : "http_proxy");
  if (!proxy) proxy = environment(tls ? "HTTPS_PROXY" : "HTTP_PROXY");
  if (!proxy) return {};
  auto no_proxy = environment("no_proxy");
  if (!no_proxy) no_proxy = environment("NO_PROXY");
  if (no_proxy && exempt_from_proxy(host, *no_proxy)) return {};
  return *proxy;
}

}  // namespace varnmoor
