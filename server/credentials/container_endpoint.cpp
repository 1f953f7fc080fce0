/*
 * Validates the URL that container credentials are fetched from and splits it into scheme,
 * authority and target. container_url works from the outside in: forbidden characters, scheme,
 * authority, target, and last whether plain HTTP may go to that host. A relative URI is joined to
 * the container agent's host and takes the same path. Refusals are thrown as std::runtime_error,
 * and no name is resolved here.
 */
#include "credentials/container_endpoint.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "util/peer_text.h"
#include "util/text.h"

namespace varnmoor::credentials {

namespace {

constexpr std::size_t QUOTE_LIMIT = 200;
// Text for the error message only. plain_http_allowed holds the list that decides, so the two must
// change together.
constexpr const char* PLAIN_HTTP_HOSTS = "localhost, 169.254.170.2, 169.254.170.23, fd00:ec2::23";

// Being noreturn lets callers go on as if the test had passed, such as dereferencing the optional
// authority.
[[noreturn]] void refuse_url(std::string_view url, const std::string& why) {
  throw std::runtime_error("the container credentials URL '" + quote_peer_text(url, QUOTE_LIMIT) + "' " + why +
                           "; set AWS_CONTAINER_CREDENTIALS_FULL_URI to a URL such as http://127.0.0.1:8080/creds");
}

struct Authority {
  std::string host;  // without brackets
  bool bracketed = false;
};

bool is_port(std::string_view text) {
  // Five digits at most keep the sum below 100000, so it cannot overflow. "00080" passes as 80,
  // while "0" and "65536" fail the range below.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// "host", "host:port", "[v6]" or "[v6]:port"; absent when it is none of them.
std::optional<Authority> split_authority(std::string_view authority) {
  Authority result;
  std::string_view port;
  bool has_port = false;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    result.host = std::string(authority.substr(1, close - 1));
    result.bracketed = true;
    // Only a port may follow the bracket: "[::1]:8080" gives host "::1" and port "8080", and
    // "[::1]x" is refused.
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      has_port = true;
    }
    in6_addr address{};
    if (::inet_pton(AF_INET6, result.host.c_str(), &address) != 1) return std::nullopt;
  } else {
    // Splits at the first colon, so an IPv6 address without brackets fails: "fe80::1" leaves ":1"
    // as its port, and "::1" leaves an empty host.
    const std::size_t colon = authority.find(':');
    result.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      has_port = true;
    }
    if (result.host.empty()) return std::nullopt;
    for (const char c : result.host) {
      if (!is_name_character(c)) return std::nullopt;
    }
  }
  // A colon with nothing after it is refused too, because is_port rejects empty text.
  if (has_port && !is_port(port)) return std::nullopt;
  return result;
}

bool same_address(int family, const std::string& host, const char* wanted) {
  // Comparing the binary form makes spellings equal, so "0:0:0:0:0:0:0:1" matches "::1". An IPv4
  // address fills only 4 of the 16 bytes; the zero start keeps the rest comparable.
  std::array<unsigned char, sizeof(in6_addr)> parsed{};
  std::array<unsigned char, sizeof(in6_addr)> expected{};
  return ::inet_pton(family, host.c_str(), parsed.data()) == 1 && ::inet_pton(family, wanted, expected.data()) == 1 &&
         parsed == expected;
}

// Where plain HTTP may carry the token. Only literal addresses count (a name
// could resolve anywhere), besides "localhost", which libcurl answers itself
// with the loopback addresses, without asking any resolver.
bool plain_http_allowed(const Authority& authority) {
  if (authority.bracketed) {
    return same_address(AF_INET6, authority.host, "::1") || same_address(AF_INET6, authority.host, "fd00:ec2::23");
  }
  if (ascii_lower(authority.host) == "localhost") return true;
  in_addr address{};
  // inet_pton takes only the dotted quad, so "127.1" or "0x7f.0.0.1" are names here, and refused.
  if (::inet_pton(AF_INET, authority.host.c_str(), &address) != 1) return false;
  // The address is in network byte order, so the first byte is the first number of the quad and
  // all of 127.x.x.x counts as loopback.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
  return bytes[0] == 127 || same_address(AF_INET, authority.host, "169.254.170.2") ||
         same_address(AF_INET, authority.host, "169.254.170.23");
}

}  // namespace

ContainerUrl container_url(std::string_view url) {
  for (const char c : url) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // taken for control characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) refuse_url(url, "holds a blank or a control character");
  }
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) refuse_url(url, "is not a URL");
  ContainerUrl result{.scheme = ascii_lower(url.substr(0, scheme_end))};
  if (result.scheme != "http" && result.scheme != "https") refuse_url(url, "must begin with http:// or https://");
  const std::string_view rest = url.substr(scheme_end + 3);
  // A query or fragment can follow the host directly: "localhost?x=1" ends the authority at "?",
  // and the target becomes "/?x=1".
  const std::size_t authority_end = rest.find_first_of("/?#");
  result.authority = std::string(rest.substr(0, authority_end));
  // Looks at the authority alone, so an "@" in the path is allowed. Testing before the split gives
  // this case its own message.
  if (result.authority.find('@') != std::string::npos) refuse_url(url, "holds a user name, which it must not");
  const std::optional<Authority> authority = split_authority(result.authority);
  if (!authority) refuse_url(url, "names no usable host");
  std::string_view target = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  target = target.substr(0, target.find('#'));  // a fragment is never sent
  result.target = target.starts_with('/') ? std::string(target) : "/" + std::string(target);
  if (result.scheme == "http" && !plain_http_allowed(*authority)) {
    throw std::runtime_error("Unsupported host '" + quote_peer_text(authority->host, QUOTE_LIMIT) +
                             "' in the container credentials URL. Over http:// they can only be retrieved from a "
                             "loopback address or one of these hosts: " + PLAIN_HTTP_HOSTS +
                             "; use https:// for any other host");
  }
  return result;
}

ContainerUrl container_url_from_relative(std::string_view relative) {
  // Without the leading slash the text would run on from the host name and change which host is
  // asked.
  if (!relative.starts_with('/')) {
    throw std::runtime_error("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI must begin with '/' (it is a path on the "
                             "container agent " + std::string(CONTAINER_AGENT_HOST) + "), not '" +
                             quote_peer_text(relative, QUOTE_LIMIT) + "'");
  }
  return container_url(std::string("http://") + CONTAINER_AGENT_HOST + std::string(relative));
}

}  // namespace varnmoor::credentials
