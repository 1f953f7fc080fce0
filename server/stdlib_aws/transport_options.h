// How the built-in clients reach AWS: where requests go, which certificate
// authorities TLS trusts, and how refused or failed requests are retried.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "stdlib_aws/credentials_provider.h"

namespace varnmoor {

// Retries as the AWS SDKs make them: a throttled request (ThrottlingException,
// RequestLimitExceeded, TooManyRequestsException, SlowDown, HTTP 429) is sent
// again after an exponential back-off with full jitter; a 5xx answer or a
// dropped connection only for operations that change nothing (Describe*, List*,
// Get*) or that carry an idempotency token. Nothing else is retried.
struct RetryPolicy {
  int max_attempts = 3;        // attempts in all, the first included; 1 turns retries off
  double base_delay_s = 0.1;   // the n-th retry waits a random time in [0, base * 2^n), at most max_delay_s
  double max_delay_s = 20.0;
};

struct TransportOptions {
  // Every service is sent here when set ("https://host:port" or "http://...").
  std::optional<std::string> endpoint_url;
  // One service's endpoint by the client's service name ("sts", "ec2", "mgn",
  // "s3", "servicequotas", "sso"); wins over endpoint_url for that service.
  std::map<std::string, std::string> service_endpoint_urls;
  // A PEM file of certificate authorities that TLS trusts instead of the
  // system's store. Certificate and host-name checks are never switched off.
  std::string ca_bundle;
  RetryPolicy retry;
  // Who gives the signing keys, asked before every request. When unset, the
  // keys of the Credentials a client is built with are used as they are; when
  // set, those Credentials only name the region.
  std::shared_ptr<CredentialsProvider> credentials;
};

// Only an endpoint URL: the system's trust store and a single attempt per call,
// as clients built from a bare endpoint URL have always behaved.
inline TransportOptions single_attempt_options(std::optional<std::string> endpoint_url) {
  TransportOptions options;
  options.endpoint_url = std::move(endpoint_url);
  options.retry.max_attempts = 1;
  return options;
}

}  // namespace varnmoor
