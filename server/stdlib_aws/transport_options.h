// How the built-in clients reach AWS: where requests go, which certificate
// authorities TLS trusts, and how refused or failed requests are retried.
#pragma once

#include <chrono>
#include <functional>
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
// Get*), that carry an idempotency token, or that repeat to the same end (an S3
// PUT of an object or a part). Nothing else is retried.
struct RetryPolicy {
  int max_attempts = 3;        // attempts in all, the first included; 1 turns retries off
  double base_delay_s = 0.1;   // the n-th retry waits a random time in [0, base * 2^n), at most max_delay_s
  double max_delay_s = 20.0;
};

// How long one exchange may take.
struct ExchangeTimeouts {
  // Connecting, and any stall of reading or writing.
  std::chrono::seconds stall{60};
  // The whole exchange; HttpConnection::deadline_for(stall, body size) when unset.
  std::optional<std::chrono::milliseconds> deadline;
};

// An attempt of a call failed and the next is about to be made (after the back-off).
struct RetryNotice {
  std::string what;  // "{service}.{Operation}"
  int failed_attempt = 0;
  int max_attempts = 0;
  std::string reason;  // "HTTP 503 ServiceUnavailable", or the network failure (no credential in it)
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
  ExchangeTimeouts timeouts;
  // Told before each retry, on the calling thread, so that a caller can say
  // which attempt a slow call is on. May be empty.
  std::function<void(const RetryNotice&)> on_retry;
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
