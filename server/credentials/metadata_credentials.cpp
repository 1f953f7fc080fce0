/*
 * Fetches keys over HTTP from the container endpoint or the EC2 instance metadata service, and
 * hands the body to keys_from_text in the metadata shape. The container path makes one request,
 * with an authorization token if one is set. The instance path makes three in a fixed order: a
 * session token, the role's name, then that role's keys. Nothing is kept between calls, so each
 * call reads the environment again and repeats its requests.
 */
#include "credentials/metadata_credentials.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "credentials/container_endpoint.h"
#include "credentials/issued_keys.h"
#include "credentials_store/aws_shared_files.h"
#include "stdlib_aws/http_connection.h"
#include "util/text.h"

namespace varnmoor::credentials {

namespace {

constexpr const char* METADATA_ENDPOINT = "http://169.254.169.254";
constexpr std::chrono::seconds CONTAINER_TIMEOUT{2};
constexpr std::chrono::seconds METADATA_TIMEOUT{1};

// Unset and empty look the same to callers, and both mean "not configured".
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

struct Url {
  std::string scheme;
  std::string host;  // with ":port"
  std::string target;
};

std::optional<Url> split_url(const std::string& text) {
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  Url url{.scheme = ascii_lower(text.substr(0, scheme_end))};
  const std::string rest = text.substr(scheme_end + 3);
  const std::size_t slash = rest.find('/');
  url.host = rest.substr(0, slash);
  url.target = slash == std::string::npos ? "/" : rest.substr(slash);
  const bool clean = text.find_first_of(" \t\r\n") == std::string::npos;
  if ((url.scheme != "http" && url.scheme != "https") || url.host.empty() || !clean) return std::nullopt;
  return url;
}

// The file wins over the variable, and once a file is named the variable is not consulted. The
// file is read at every call, so a token replaced on disk is picked up by the next fetch. Only
// line ends at the end are trimmed; container_keys refuses those inside.
std::string container_token() {
  if (const std::string file = environment("AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE"); !file.empty()) {
    return std::string(trim_end(credentials_store::read_shared_file(file), "\r\n"));
  }
  return environment("AWS_CONTAINER_AUTHORIZATION_TOKEN");
}

HttpResponse exchange(const Url& url, const std::string& method, const std::string& target, const HeaderMap& headers,
                      std::chrono::seconds timeout, const std::string& ca_bundle) {
  HeaderMap sent = headers;
  // Set after the copy, so it replaces any host the caller passed.
  sent["host"] = url.host;
  const HttpConnection connection(url.scheme, url.host, timeout, url.scheme == "https" ? ca_bundle : std::string());
  return connection.exchange(method, target, sent, RequestBody{});
}

}  // namespace

bool container_credentials_configured() {
  return !environment("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI").empty() ||
         !environment("AWS_CONTAINER_CREDENTIALS_FULL_URI").empty();
}

AwsKeys container_keys(const ChainContext& context) {
  // Checked before the token is read or anything is looked up.
  const std::string relative = environment("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI");
  // When both variables are set, the relative URI wins and the full one is not looked at.
  const ContainerUrl checked = relative.empty() ? container_url(environment("AWS_CONTAINER_CREDENTIALS_FULL_URI"))
                                                : container_url_from_relative(relative);
  const Url url{.scheme = checked.scheme, .host = checked.authority, .target = checked.target};
  HeaderMap headers;
  const std::string token = container_token();
  // The token becomes a header value, where a line break would end the header and start another.
  if (token.find_first_of("\r\n") != std::string::npos) {
    throw std::runtime_error("the container authorization token holds a line break");
  }
  if (!token.empty()) headers["authorization"] = token;
  const std::string source = "the container credentials endpoint " + url.scheme + "://" + url.host;
  HttpResponse answer;
  try {
    answer = exchange(url, "GET", url.target, headers, CONTAINER_TIMEOUT, context.transport.ca_bundle);
  } catch (const std::exception& failure) {
    throw std::runtime_error(source + " could not be reached: " + failure.what());
  }
  if (answer.status != 200) {
    throw std::runtime_error(source + " answered HTTP " + std::to_string(answer.status));
  }
  return keys_from_text(answer.body, KeysShape::metadata, source);
}

bool instance_metadata_disabled() { return ascii_lower(environment("AWS_EC2_METADATA_DISABLED")) == "true"; }

// Until a session token is in hand, a failed request means there is no metadata service here, and
// the result is absent. After that the service is known to exist, so failures throw, except the
// 404 that says the instance has no role.
std::optional<AwsKeys> instance_metadata_keys(const ChainContext& context) {
  if (instance_metadata_disabled()) return std::nullopt;
  std::string endpoint = environment("AWS_EC2_METADATA_SERVICE_ENDPOINT");
  if (endpoint.empty()) endpoint = METADATA_ENDPOINT;
  const std::optional<Url> url = split_url(endpoint);
  // An endpoint that was set but cannot be used is an error, not "not here", so that a typing
  // mistake is not silently passed over.
  if (!url) throw std::runtime_error("AWS_EC2_METADATA_SERVICE_ENDPOINT must be a URL such as http://169.254.169.254");
  const std::string source = "the instance metadata service at " + url->host;
  const auto ask = [&](const std::string& method, const std::string& target, const HeaderMap& headers) {
    return exchange(*url, method, target, headers, METADATA_TIMEOUT, context.transport.ca_bundle);
  };
  std::string token;
  try {
    // Asks for a token valid for 21600 seconds (six hours), though it serves only the two requests
    // below.
    const HttpResponse session = ask("PUT", "/latest/api/token", {{"x-aws-ec2-metadata-token-ttl-seconds", "21600"}});
    if (session.status != 200) return std::nullopt;  // no IMDSv2 here: not an instance worth asking
    token = trim(session.body);
  } catch (const std::exception&) {
    return std::nullopt;  // nothing listens: not an EC2 instance
  }
  // The token was trimmed above, so a final line break does no harm; one left inside would break
  // the header it goes into.
  if (token.empty() || token.size() > 4096 || token.find_first_of("\r\n") != std::string::npos) {
    throw std::runtime_error(source + " gave an unusable session token");
  }
  const HeaderMap with_token{{"x-aws-ec2-metadata-token", token}};
  const std::string base = "/latest/meta-data/iam/security-credentials/";
  const HttpResponse roles = ask("GET", base, with_token);
  if (roles.status == 404) return std::nullopt;  // an instance without a role
  if (roles.status != 200) throw std::runtime_error(source + " answered HTTP " + std::to_string(roles.status));
  // Only the first line counts: "web\nbatch" gives "web". Without a line break, find returns npos
  // and the whole body is taken.
  const std::string role(trim(roles.body.substr(0, roles.body.find('\n'))));
  // The name is appended to the request path, where any of these characters would change which
  // resource is asked for.
  if (role.empty() || role.size() > 128 || role.find_first_of("/?#% \t\r") != std::string::npos) {
    throw std::runtime_error(source + " named no usable role");
  }
  const HttpResponse keys = ask("GET", base + role, with_token);
  if (keys.status != 200) throw std::runtime_error(source + " answered HTTP " + std::to_string(keys.status));
  return keys_from_text(keys.body, KeysShape::metadata, source + " (role " + role + ")");
}

}  // namespace varnmoor::credentials
