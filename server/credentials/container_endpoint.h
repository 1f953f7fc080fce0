// Which URLs the container credentials are fetched from, as the AWS SDKs
// decide it. The request carries the container's authorization token, so over
// plain HTTP it may go only where nobody on the way can read it: a loopback
// address written as one (127.0.0.0/8, ::1), "localhost", or the link-local
// addresses of the container agents (169.254.170.2, 169.254.170.23,
// fd00:ec2::23). HTTPS goes to any host. The host is judged as text, before
// anything is sent or any name is looked up, so a name such as
// "127.evil.example" is refused rather than resolved.
#pragma once

#include <string>
#include <string_view>

namespace varnmoor::credentials {

// The agent's address for AWS_CONTAINER_CREDENTIALS_RELATIVE_URI.
inline constexpr const char* CONTAINER_AGENT_HOST = "169.254.170.2";

struct ContainerUrl {
  std::string scheme;     // "http" or "https"
  std::string authority;  // the host as written, with ":port" when given ("[::1]:8080")
  std::string target;     // path and query, at least "/"
};

// `url` split and checked. Throws std::runtime_error naming the refused host
// (or the malformed URL) and what would be accepted.
ContainerUrl container_url(std::string_view url);

// The URL of AWS_CONTAINER_CREDENTIALS_RELATIVE_URI: the agent's address
// followed by `relative`, which must begin with "/". Throws std::runtime_error.
ContainerUrl container_url_from_relative(std::string_view relative);

}  // namespace varnmoor::credentials
