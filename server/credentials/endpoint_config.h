// Where requests go and which certificate authorities are trusted, as the AWS
// command line reads them: `endpoint_url` in a profile and per service in the
// profile's `services` section, AWS_ENDPOINT_URL and AWS_ENDPOINT_URL_<SERVICE>,
// AWS_IGNORE_CONFIGURED_ENDPOINT_URLS (or the profile's
// ignore_configured_endpoint_urls) to ignore all of those, `ca_bundle` in a
// profile and AWS_CA_BUNDLE. Options given on the command line win over all.
//
// Every endpoint URL, whatever its source, is checked by checked_endpoint_url.
#pragma once

#include <optional>
#include <string>

#include "credentials_store/aws_shared_files.h"
#include "stdlib_aws/transport_options.h"

namespace varnmoor::credentials {

// `url` when it is an http or https URL with a host; else std::invalid_argument
// "{source} must be a URL such as https://host:port, not '{url}'".
std::string checked_endpoint_url(const std::string& url, const std::string& source);

// `path` made absolute when it names a regular file; else
// std::invalid_argument "{source} names '{path}', which is not a readable
// certificate bundle file".
std::string checked_ca_bundle(const std::string& path, const std::string& source);

// The client service names whose endpoints can be configured ("sts", "ec2",
// "mgn", "s3", "servicequotas", "sso") with their environment suffix
// ("SERVICE_QUOTAS") and `services` key ("service_quotas").
struct ConfigurableService {
  const char* client_name;
  const char* environment_suffix;
  const char* services_key;
};
inline constexpr ConfigurableService CONFIGURABLE_SERVICES[] = {
    {"sts", "STS", "sts"}, {"ec2", "EC2", "ec2"},  {"mgn", "MGN", "mgn"},
    {"s3", "S3", "s3"},    {"servicequotas", "SERVICE_QUOTAS", "service_quotas"}, {"sso", "SSO", "sso"}};

// Fills options.service_endpoint_urls and options.ca_bundle from the
// environment and `profile` (its section; absent when the files have none).
// An endpoint_url already in `options` (from the command line) leaves every
// configured URL aside; a non-empty options.ca_bundle likewise.
void apply_configured_endpoints(TransportOptions& options, const std::optional<credentials_store::IniSection>& profile,
                                const credentials_store::SharedFiles& files);

}  // namespace varnmoor::credentials
