// Readers of the temporary keys that other parties hand out: STS answers,
// credential processes, the container and instance-metadata endpoints and the
// single sign-on portal. All of it is outside input: every field is checked
// for type, length and characters (a key goes into a request header, so a
// line break in one would forge headers) before it is used.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "stdlib_aws/credentials_provider.h"
#include "util/json.h"

namespace varnmoor::credentials {

using TimePoint = std::chrono::system_clock::time_point;

// The largest answer of a credentials source that is read at all.
inline constexpr std::size_t MAX_KEYS_ANSWER_BYTES = 64 * 1024;

// An ISO 8601 time as AWS writes it (util/clock.h's parse_utc_iso8601) as a
// time point, to the millisecond. Absent for anything else.
std::optional<TimePoint> parse_iso8601(std::string_view text);

// Which field names a source uses.
enum class KeysShape {
  process,    // Version 1, AccessKeyId, SecretAccessKey, SessionToken, Expiration
  metadata,   // container / instance metadata: AccessKeyId, SecretAccessKey, Token, Expiration
  sso,        // roleCredentials: accessKeyId, secretAccessKey, sessionToken, expiration (ms since the epoch)
  sts,        // Credentials of an AssumeRole answer: AccessKeyId, SecretAccessKey, SessionToken, Expiration
};

// The keys in `answer` (a JSON document of at most MAX_KEYS_ANSWER_BYTES, or
// for sts the Credentials object of StdSTS). Throws std::runtime_error
// "{source} gave ..." saying what is wrong, never quoting a secret.
AwsKeys keys_from_text(std::string_view answer, KeysShape shape, const std::string& source);
AwsKeys keys_from_json(const Json& answer, KeysShape shape, const std::string& source);

}  // namespace varnmoor::credentials
