/*
 * Sorts failures by whether a retry makes sense, computes the wait before it and makes request
 * ids. The classification and backoff_delay depend on their arguments alone; jittered_backoff
 * supplies the random factor from a per-thread generator, which also backs up the id's random
 * source.
 */
#include "stdlib_aws/retry_rules.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <random>
#include <stdexcept>

namespace varnmoor::retry {

namespace {

constexpr std::array<std::string_view, 5> THROTTLING_CODES = {
    "ThrottlingException", "RequestLimitExceeded", "TooManyRequestsException", "SlowDown", "Throttling"};

constexpr std::array<std::string_view, 4> READ_ONLY_PREFIXES = {"Describe", "List", "Get", "Head"};

// Each thread seeds its own generator on first use, so concurrent callers share no state and need
// no lock.
std::mt19937_64& thread_generator() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

}  // namespace

bool is_throttling(long status, std::string_view code) {
  return status == 429 || std::find(THROTTLING_CODES.begin(), THROTTLING_CODES.end(), code) != THROTTLING_CODES.end();
}

bool changes_nothing(std::string_view what) {
  // "s3.GetObject" is judged as "GetObject"; a label without a dot is judged whole. A bare "Get"
  // fails the size test below, which also keeps the index in range.
  const auto dot = what.find('.');
  const std::string_view operation = dot == std::string_view::npos ? what : what.substr(dot + 1);
  return std::any_of(READ_ONLY_PREFIXES.begin(), READ_ONLY_PREFIXES.end(), [&](std::string_view prefix) {
    // "Getaway" is no read: the prefix must be followed by the next word's capital.
    return operation.size() > prefix.size() && operation.starts_with(prefix) &&
           std::isupper(static_cast<unsigned char>(operation[prefix.size()]));
  });
}

std::chrono::duration<double> backoff_delay(const RetryPolicy& policy, int attempt, double unit) {
  const int doublings = std::clamp(attempt - 1, 0, 62);
  // With a base of 0.5 s and a maximum of 20 s, attempt 4 gives min(20, 0.5 * 8) = 4 s, and a unit
  // of 0.25 then waits 1 s. Negative settings count as 0.
  const double bound = std::min(std::max(0.0, policy.max_delay_s), std::max(0.0, policy.base_delay_s) * std::ldexp(1.0, doublings));
  return std::chrono::duration<double>(std::clamp(unit, 0.0, 1.0) * bound);
}

std::chrono::duration<double> jittered_backoff(const RetryPolicy& policy, int attempt) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  return backoff_delay(policy, attempt, unit(thread_generator()));
}

std::string new_invocation_id() {
  std::array<unsigned char, 16> bytes{};
  // If OpenSSL cannot supply random bytes, the thread's generator fills them, so an id is still
  // returned.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(thread_generator()());
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give the 8-4-4-4-12 digit grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += HEX[bytes[i] >> 4];
    text += HEX[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace varnmoor::retry
