/*
 * Turns a credentials answer, as text or parsed JSON, into AwsKeys, or throws std::runtime_error
 * naming the source and the fault. Text is limited in size and parsed, then takes the same path as
 * JSON that arrives already parsed. That path first checks what is peculiar to the shape (an
 * enclosing object, a version, a status code), then reads the fields under the names the shape
 * uses. Error messages name the field at fault and leave out its value.
 */
#include "credentials/issued_keys.h"

#include <stdexcept>

#include "util/clock.h"

namespace varnmoor::credentials {

namespace {

// Limits in bytes, and inclusive: a key id of exactly 128 bytes passes, one of 129 is refused.
constexpr std::size_t MAX_KEY_ID_LENGTH = 128;
constexpr std::size_t MAX_SECRET_LENGTH = 256;
constexpr std::size_t MAX_TOKEN_LENGTH = 8192;

// Printable ASCII without blanks: what a key, secret or token may hold.
bool header_safe(const std::string& value) {
  // Bytes above '~' are refused whether char is signed or not: as negative values they fail the
  // first test, as positive ones the second. An empty value passes, so field() tests for that
  // itself.
  for (const char c : value) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

struct Names {
  const char* key;
  const char* secret;
  const char* token;
  const char* expiration;
};

Names names_of(KeysShape shape) {
  switch (shape) {
    case KeysShape::metadata:
      return {"AccessKeyId", "SecretAccessKey", "Token", "Expiration"};
    case KeysShape::sso:
      return {"accessKeyId", "secretAccessKey", "sessionToken", "expiration"};
    case KeysShape::process:
    case KeysShape::sts:
      break;
  }
  return {"AccessKeyId", "SecretAccessKey", "SessionToken", "Expiration"};
}

// An absent or null optional field gives an empty string, while a required one throws. A value of
// the wrong type throws even when the field is optional.
std::string field(const Json& answer, const char* name, std::size_t max_length, bool required,
                  const std::string& source) {
  const auto found = answer.find(name);
  if (found == answer.end() || found->is_null()) {
    if (required) throw std::runtime_error(source + " gave no " + name);
    return {};
  }
  if (!found->is_string()) throw std::runtime_error(source + " gave a " + name + " that is not text");
  const std::string value = found->get<std::string>();
  if (value.empty() && required) throw std::runtime_error(source + " gave an empty " + name);
  if (value.size() > max_length || !header_safe(value)) {
    throw std::runtime_error(source + " gave a " + name + " that no AWS key looks like (too long or with "
                             "blanks or control characters)");
  }
  return value;
}

// Keys expire within the lifetime of this program: times before the epoch or beyond what the clock's
// nanoseconds hold (the year 2262) are refused, not narrowed.
std::optional<TimePoint> time_point_of(double epoch_seconds) {
  constexpr double LAST_HELD = 9.2e9;  // 2261-07-16, below system_clock's limit
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. At the
  // limit, 9.2e9 seconds is 9.2e18 nanoseconds, just under the 9.223e18 that a signed 64-bit count
  // holds.
  if (!(epoch_seconds > 0 && epoch_seconds < LAST_HELD)) return std::nullopt;
  return TimePoint(std::chrono::milliseconds(static_cast<long long>(epoch_seconds * 1000.0)));
}

std::optional<TimePoint> expiration_of(const Json& answer, const Names& names, KeysShape shape,
                                       const std::string& source) {
  const auto found = answer.find(names.expiration);
  if (found == answer.end() || found->is_null()) {
    if (shape == KeysShape::process) return std::nullopt;  // keys that do not expire
    throw std::runtime_error(source + " gave no " + names.expiration);
  }
  if (shape == KeysShape::sso) {
    if (!found->is_number()) throw std::runtime_error(source + " gave an expiration that is not a number");
    // The portal counts in milliseconds: 1700000000000 becomes 1.7e9 seconds, which is in range.
    // Undivided it would be far above LAST_HELD and refused.
    const std::optional<TimePoint> when = time_point_of(found->get<double>() / 1000.0);
    if (!when) throw std::runtime_error(source + " gave an impossible expiration");
    return when;
  }
  // A text that parses but lies outside the range of time_point_of is also absent here, and so
  // gets the same message as a malformed one.
  const std::optional<TimePoint> when = found->is_string() ? parse_iso8601(found->get<std::string>()) : std::nullopt;
  if (!when) throw std::runtime_error(source + " gave an " + names.expiration + " that is not an ISO 8601 time");
  return when;
}

}  // namespace

std::optional<TimePoint> parse_iso8601(std::string_view text) {
  const std::optional<double> seconds = parse_utc_iso8601(text);
  return seconds ? time_point_of(*seconds) : std::nullopt;
}

AwsKeys keys_from_text(std::string_view answer, KeysShape shape, const std::string& source) {
  // Tested before parsing, so that an oversized answer costs no parsing work. Exactly 65536 bytes
  // are still accepted.
  if (answer.size() > MAX_KEYS_ANSWER_BYTES) {
    throw std::runtime_error(source + " gave an answer larger than " + std::to_string(MAX_KEYS_ANSWER_BYTES / 1024) +
                             " KiB; no credentials answer is that large");
  }
  Json document;
  try {
    document = parse_json(answer);
  } catch (const std::exception&) {
    // The parser's own message is dropped, so that no piece of the answer can reach the error text
    // through it.
    throw std::runtime_error(source + " gave an answer that is not JSON");
  }
  return keys_from_json(document, shape, source);
}

AwsKeys keys_from_json(const Json& answer, KeysShape shape, const std::string& source) {
  if (!answer.is_object()) throw std::runtime_error(source + " gave an answer that is not a JSON object");
  // Points into `answer` and copies nothing. For sso it moves to the inner object, while the
  // version and code checks below look at the outer one.
  const Json* keys = &answer;
  if (shape == KeysShape::sso) {
    const auto inner = answer.find("roleCredentials");
    if (inner == answer.end() || !inner->is_object()) throw std::runtime_error(source + " gave no roleCredentials");
    keys = &*inner;
  }
  if (shape == KeysShape::process) {
    const auto version = answer.find("Version");
    // The type is tested before the value is read: the text "1" and the number 1.0 are both
    // refused.
    if (version == answer.end() || !version->is_number_integer() || version->get<long long>() != 1) {
      throw std::runtime_error(source + " gave an answer without \"Version\": 1, the only version there is");
    }
  }
  if (shape == KeysShape::metadata) {
    const auto code = answer.find("Code");
    // A missing code is no failure, since container endpoints may leave it out. Only a text other
    // than "Success" is, and it is cut to 64 characters because it comes from outside.
    if (code != answer.end() && code->is_string() && code->get<std::string>() != "Success") {
      throw std::runtime_error(source + " answered with the code " + code->get<std::string>().substr(0, 64));
    }
  }
  const Names names = names_of(shape);
  AwsKeys result;
  result.access_key_id = field(*keys, names.key, MAX_KEY_ID_LENGTH, true, source);
  result.secret_access_key = field(*keys, names.secret, MAX_SECRET_LENGTH, true, source);
  // Keys that expire are temporary and come with a token; a process may give lasting keys without one.
  result.session_token = field(*keys, names.token, MAX_TOKEN_LENGTH, shape != KeysShape::process, source);
  result.expiration = expiration_of(*keys, names, shape, source);
  return result;
}

}  // namespace varnmoor::credentials
