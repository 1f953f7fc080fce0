/*
 * Turns the text of S3 transfer settings into numbers and layers optional overrides over a base.
 * Each parser trims its input and either returns a value of at least 1 or throws
 * std::invalid_argument naming the setting. The config reader fills a set of overrides through
 * these parsers; sets can be merged with one another before being applied to full settings, and a
 * field left unset never replaces one that is set.
 */
#include "stdlib_aws/s3_transfer_settings.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "util/text.h"

namespace varnmoor {

namespace {

[[noreturn]] void refuse(std::string_view what, std::string_view text, std::string_view expected) {
  // At most 64 characters of the refused text are quoted, which keeps the message short whatever
  // the input.
  throw std::invalid_argument(fmt::format("{} '{}' is not {}", what, text.substr(0, 64), expected));
}

// A whole number of at least 1 made of digits only, or nothing.
std::optional<std::uint64_t> whole(std::string_view digits) {
  std::uint64_t value = 0;
  if (digits.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character that is not a digit, so the end must be compared too:
  // "12x" would otherwise pass as 12. A number beyond 64 bits comes back as an error, and a minus
  // sign is not accepted for an unsigned type.
  if (error != std::errc() || end != digits.data() + digits.size() || value == 0) return std::nullopt;
  return value;
}

constexpr std::string_view SIZE_EXPECTED = "a size such as 8MB, 512KB or a whole number of bytes";

std::uint64_t size_of(std::string_view text, std::string_view what, std::string_view expected) {
  const std::string value = ascii_lower(trim(text));
  struct Unit {
    std::string_view suffix;
    int shift;
  };
  // Both spellings are powers of 1024, so "8MB" and "8MiB" each give 8 << 20 = 8388608. No suffix
  // is the ending of another, so the order of the table does not matter.
  static constexpr std::array<Unit, 8> UNITS = {{{"kib", 10}, {"mib", 20}, {"gib", 30}, {"tib", 40},
                                                 {"kb", 10}, {"mb", 20}, {"gb", 30}, {"tb", 40}}};
  for (const Unit& unit : UNITS) {
    if (value.size() > unit.suffix.size() && value.ends_with(unit.suffix)) {
      const auto number = whole(std::string_view(value).substr(0, value.size() - unit.suffix.size()));
      // The limit is tested before shifting, because bits shifted out would be lost silently. For
      // "tb" the largest number accepted is 2^24 - 1 = 16777215.
      if (!number || *number > (std::numeric_limits<std::uint64_t>::max() >> unit.shift)) refuse(what, text, expected);
      return *number << unit.shift;
    }
  }
  const auto number = whole(value);
  if (!number) refuse(what, text, expected);
  return *number;
}

}  // namespace

S3TransferSettings S3TransferOverrides::applied_to(S3TransferSettings base) const {
  if (max_concurrent_requests) base.max_concurrent_requests = *max_concurrent_requests;
  if (multipart_chunksize) base.multipart_chunksize = *multipart_chunksize;
  if (multipart_threshold) base.multipart_threshold = *multipart_threshold;
  if (max_bandwidth) base.max_bandwidth = *max_bandwidth;
  return base;
}

// Where both sets hold a field, the one in `later` wins; a field it leaves unset keeps this set's
// value.
S3TransferOverrides S3TransferOverrides::then(const S3TransferOverrides& later) const {
  S3TransferOverrides merged = *this;
  if (later.max_concurrent_requests) merged.max_concurrent_requests = later.max_concurrent_requests;
  if (later.multipart_chunksize) merged.multipart_chunksize = later.multipart_chunksize;
  if (later.multipart_threshold) merged.multipart_threshold = later.multipart_threshold;
  if (later.max_bandwidth) merged.max_bandwidth = later.max_bandwidth;
  return merged;
}

std::uint64_t parse_transfer_size(std::string_view text, std::string_view what) {
  return size_of(text, what, SIZE_EXPECTED);
}

std::uint64_t parse_transfer_rate(std::string_view text, std::string_view what) {
  constexpr std::string_view expected = "a rate such as 50MB/s, 800KB/s, 10Mb/s (bits) or a whole number of bytes per second";
  const std::string_view value = trim(text);
  // The case of the B tells bytes from bits, so it is tested here, before size_of lowers the text.
  // Only "/s" is cut off, leaving "50MB" for size_of.
  if (value.ends_with("B/s")) return size_of(value.substr(0, value.size() - 2), what, expected);
  if (value.ends_with("b/s")) {
    // "10Mb/s" is read as 10 << 20 = 10485760 bits, which makes 1310720 bytes per second.
    const std::uint64_t bytes = size_of(value.substr(0, value.size() - 2), what, expected) / 8;
    if (bytes == 0) refuse(what, text, expected);
    return bytes;
  }
  const auto number = whole(value);
  if (!number) refuse(what, text, expected);
  return *number;
}

int parse_transfer_concurrency(std::string_view text, std::string_view what) {
  const auto number = whole(trim(text));
  if (!number || *number > static_cast<std::uint64_t>(MAX_CONCURRENT_REQUESTS)) {
    refuse(what, text, fmt::format("a whole number from 1 to {}", MAX_CONCURRENT_REQUESTS));
  }
  return static_cast<int>(*number);
}

S3TransferOverrides transfer_overrides_from_config(const std::map<std::string, std::string, std::less<>>& s3_section,
                                                   std::string_view origin) {
  S3TransferOverrides overrides;
  // Builds the setting's name for error messages. The string lives until the end of the parsing
  // call it is passed to, which is as long as the parser's view needs it.
  const auto named = [&](std::string_view key) { return fmt::format("{} s3 {}", origin, key); };
  // Keys other than these four are passed over without an error, and the first bad value ends the
  // reading with an exception.
  for (const auto& [key, value] : s3_section) {
    if (key == "max_concurrent_requests") {
      overrides.max_concurrent_requests = parse_transfer_concurrency(value, named(key));
    } else if (key == "multipart_chunksize") {
      overrides.multipart_chunksize = parse_transfer_size(value, named(key));
    } else if (key == "multipart_threshold") {
      overrides.multipart_threshold = parse_transfer_size(value, named(key));
    } else if (key == "max_bandwidth") {
      overrides.max_bandwidth = parse_transfer_rate(value, named(key));
    }
  }
  return overrides;
}

std::string rate_text(double bytes_per_second) {
  return fmt::format("{:.1f} MiB/s", bytes_per_second / static_cast<double>(MIB));
}

}  // namespace varnmoor
