/*
 * Works out which CA bundle and which per-service endpoint URLs a client gets from environment
 * variables and the profile, and writes them into the caller's TransportOptions. The bundle is
 * settled first, so neither an explicit endpoint nor the ignore switch affects it. Each service
 * then takes the first URL its sources offer, and that URL passes the syntax check and the
 * transport's check before it is stored. A bad value throws std::invalid_argument naming the
 * setting it came from.
 */
#include "credentials/endpoint_config.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "provider/aws_error.h"
#include "stdlib_aws/endpoint.h"
#include "util/text.h"

namespace varnmoor::credentials {

namespace {

namespace fs = std::filesystem;
namespace store = credentials_store;

// A variable set to the empty string counts as unset, so an empty AWS_ENDPOINT_URL lets the
// profile's settings through.
std::optional<std::string> environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool ignoring_configured_urls(const std::optional<store::IniSection>& profile) {
  // A non-empty variable decides alone: "false" here overrides a profile that says "true".
  if (const auto value = environment("AWS_IGNORE_CONFIGURED_ENDPOINT_URLS")) return ascii_lower(*value) == "true";
  return profile && ascii_lower(store::value_of(*profile, "ignore_configured_endpoint_urls")) == "true";
}

}  // namespace

std::string checked_endpoint_url(const std::string& url, const std::string& source) {
  const std::size_t scheme_end = url.find("://");
  const std::string scheme = scheme_end == std::string::npos ? std::string() : ascii_lower(url.substr(0, scheme_end));
  const std::string rest = scheme_end == std::string::npos ? std::string() : url.substr(scheme_end + 3);
  const std::string host = rest.substr(0, rest.find_first_of("/?#"));
  bool valid = (scheme == "https" || scheme == "http") && !host.empty() && host.front() != ':';
  for (const char c : url) valid = valid && c > ' ' && c != '\x7f';
  if (!valid) throw std::invalid_argument(source + " must be a URL such as https://host:port, not '" + url + "'");
  try {
    check_endpoint_url(url);  // the transport's own rule (plain http only to loopback), told with its source
  } catch (const AWSError& refused) {
    throw std::invalid_argument(source + ": " + refused.what());
  }
  return url;
}

std::string checked_ca_bundle(const std::string& path, const std::string& source) {
  std::error_code error;
  // The error_code overload makes a missing or inaccessible path simply false, so the caller gets
  // the message below and not a filesystem exception.
  if (!fs::is_regular_file(path, error)) {
    throw std::invalid_argument(source + " names '" + path + "', which is not a readable certificate bundle file");
  }
  return fs::absolute(path, error).string();
}

void apply_configured_endpoints(TransportOptions& options, const std::optional<store::IniSection>& profile,
                                const store::SharedFiles& files) {
  if (options.ca_bundle.empty()) {
    if (const auto bundle = environment("AWS_CA_BUNDLE")) {
      options.ca_bundle = checked_ca_bundle(*bundle, "AWS_CA_BUNDLE");
    } else if (profile && !store::value_of(*profile, "ca_bundle").empty()) {
      options.ca_bundle = checked_ca_bundle(store::value_of(*profile, "ca_bundle"), "the profile's ca_bundle");
    }
  }
  if (options.endpoint_url || ignoring_configured_urls(profile)) return;

  const std::optional<std::string> global_environment = environment("AWS_ENDPOINT_URL");
  std::optional<store::IniSection> services;
  std::string global_config;
  if (profile) {
    global_config = store::value_of(*profile, "endpoint_url");
    if (const std::string name = store::value_of(*profile, "services"); !name.empty()) {
      services = store::named_section(files, "services", name);
    }
  }
  // Both environment variables come before both profile settings, so AWS_ENDPOINT_URL beats even
  // an s3.endpoint_url in the services section. The order of the branches is this precedence.
  for (const ConfigurableService& service : CONFIGURABLE_SERVICES) {
    const std::string variable = std::string("AWS_ENDPOINT_URL_") + service.environment_suffix;
    std::optional<std::string> url;
    std::string source;
    if ((url = environment(variable))) {
      source = variable;
    } else if ((url = global_environment)) {
      source = "AWS_ENDPOINT_URL";
    } else if (services && !store::value_of(*services, std::string(service.services_key) + ".endpoint_url").empty()) {
      url = store::value_of(*services, std::string(service.services_key) + ".endpoint_url");
      source = std::string("the endpoint_url of ") + service.services_key + " in the profile's services section";
    } else if (!global_config.empty()) {
      url = global_config;
      source = "the profile's endpoint_url";
    }
    // A service without a configured URL gets no entry at all.
    if (url) options.service_endpoint_urls[service.client_name] = checked_endpoint_url(*url, source);
  }
}

}  // namespace varnmoor::credentials
