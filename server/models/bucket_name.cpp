/*
 * Checks a bucket name against the S3 naming rules one at a time and words the first one broken.
 * bucket_name_problem returns the end of a sentence, and bucket_name_refusal puts the quoted name
 * in front and the full stop after it.
 */
#include "models/bucket_name.h"

#include <arpa/inet.h>

#include <array>

#include "util/control_text.h"
#include "util/peer_text.h"

namespace varnmoor {

namespace {

bool letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The first character S3 does not take, described for the operator.
std::string first_foreign_character(std::string_view name) {
  for (const char c : name) {
    if (letter_or_digit(c) || c == '.' || c == '-') continue;
    if (c >= 'A' && c <= 'Z') return "an uppercase letter ('" + std::string(1, c) + "')";
    // The casts matter where char is signed: a byte such as 0xC3 would be negative there and pass
    // for a control character.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "a control character";
    if (static_cast<unsigned char>(c) >= 0x80) return "a character outside ASCII";
    return "'" + std::string(1, c) + "'";
  }
  return {};
}

constexpr std::array<std::string_view, 3> RESERVED_PREFIXES = {"xn--", "sthree-", "amzn-s3-demo-"};
constexpr std::array<std::string_view, 4> RESERVED_SUFFIXES = {"-s3alias", "--ol-s3", ".mrap", "--x-s3"};

}  // namespace

std::optional<std::string> bucket_name_problem(std::string_view name) {
  // Comes first because front() and back() below need a name that isn't empty.
  if (name.size() < 3 || name.size() > 63) {
    return "must be 3 to 63 characters long; it has " + std::to_string(name.size());
  }
  if (const std::string foreign = first_foreign_character(name); !foreign.empty()) {
    return "may hold only lowercase letters, digits, dots and hyphens; it holds " + foreign;
  }
  if (!letter_or_digit(name.front()) || !letter_or_digit(name.back())) {
    return "must begin and end with a lowercase letter or digit";
  }
  if (name.find("..") != std::string_view::npos) return "must not hold two dots in a row";
  in_addr address{};
  if (::inet_pton(AF_INET, std::string(name).c_str(), &address) == 1) {
    return "must not be formatted as an IP address";
  }
  for (const std::string_view prefix : RESERVED_PREFIXES) {
    if (name.starts_with(prefix)) return "must not begin with '" + std::string(prefix) + "', which S3 keeps for itself";
  }
  for (const std::string_view suffix : RESERVED_SUFFIXES) {
    if (name.ends_with(suffix)) return "must not end with '" + std::string(suffix) + "', which S3 keeps for itself";
  }
  return std::nullopt;
}

std::string bucket_name_refusal(std::string_view name, const std::string& problem) {
  // `problem` is expected without a full stop, as bucket_name_problem gives it.
  return "The S3 bucket name '" + escape_control_characters(quote_peer_text(name, 100)) + "' " + problem + ".";
}

}  // namespace varnmoor
