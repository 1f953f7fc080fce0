// Which failed attempts are worth another, and how long to wait before it:
// the rules the AWS SDKs follow.
//
// A throttled request was refused before anything happened, so it may always
// be sent again. A 5xx answer or a dropped connection leaves unknown whether
// the request took effect: only an operation that changes nothing, one that
// carries an idempotency token, or one that repeats to the same end (the same
// bytes PUT to the same S3 object or part) may be sent again after it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "stdlib_aws/transport_options.h"

namespace varnmoor::retry {

// HTTP 429, or an error code by which a service says "slow down"
// (ThrottlingException, RequestLimitExceeded, TooManyRequestsException,
// SlowDown, STS's Throttling).
bool is_throttling(long status, std::string_view code);

// True for an exchange label "{service}.{Operation}" whose operation only
// reads: Describe*, List*, Get*, Head* (S3 GetObject, HeadObject).
bool changes_nothing(std::string_view what);

// The wait before the attempt after `attempt` (1 for the first): `unit` (a
// random number in [0, 1)) times base * 2^(attempt-1), that bound capped at
// max_delay_s. Full jitter spreads the retries of many callers apart.
std::chrono::duration<double> backoff_delay(const RetryPolicy& policy, int attempt, double unit);

// backoff_delay with a random number from this thread's own generator.
std::chrono::duration<double> jittered_backoff(const RetryPolicy& policy, int attempt);

// A random (version 4) UUID in its usual text form, for amz-sdk-invocation-id.
std::string new_invocation_id();

}  // namespace varnmoor::retry
