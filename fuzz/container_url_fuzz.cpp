// The container credentials URL (AWS_CONTAINER_CREDENTIALS_FULL_URI or
// _RELATIVE_URI). Properties: no crash; a URL accepted over plain HTTP names a
// host the token may travel to unencrypted (a loopback address, localhost or a
// container agent), whatever its spelling; the target always begins with "/".
#include <arpa/inet.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "credentials/container_endpoint.h"
#include "fuzz_input.h"
#include "util/text.h"

namespace {

// The host of an authority as the check must have read it: brackets and port gone.
std::string host_of(const std::string& authority) {
  if (authority.starts_with("[")) return authority.substr(1, authority.find(']') - 1);
  return authority.substr(0, authority.find(':'));
}

bool plain_http_allowed(const std::string& written) {
  // Host names are compared without regard to case, as URL parsers do.
  const std::string host = varnmoor::ascii_lower(written);
  if (host == "localhost" || host == "169.254.170.2" || host == "169.254.170.23") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  in6_addr agent{};
  inet_pton(AF_INET6, "fd00:ec2::23", &agent);
  return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_ARE_ADDR_EQUAL(&v6, &agent);
}

void check(const varnmoor::credentials::ContainerUrl& url) {
  varnmoor::fuzz::require(url.target.starts_with("/"), "the target is a path");
  if (url.scheme == "http") {
    varnmoor::fuzz::require(plain_http_allowed(host_of(url.authority)), "plain HTTP only to loopback or an agent");
  } else {
    varnmoor::fuzz::require(url.scheme == "https", "http or https only");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnmoor::credentials;
  const std::string_view text = varnmoor::fuzz::as_text(data, size);
  try {
    check(container_url(text));
  } catch (const std::runtime_error&) {
  }
  try {
    check(container_url_from_relative(text));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
