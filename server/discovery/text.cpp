/*
 * Cuts text into pieces, reads numbers strictly and turns arbitrary bytes into valid UTF-8. The
 * splitting functions return views into the caller's text, which must outlive them; the number
 * readers return nothing rather than a partly read value. The decoder moves through the bytes by
 * the signed length that sequence_length() gives for each position.
 */
#include "discovery/text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "util/text.h"

namespace varnmoor::discovery_text {

namespace {

// Continuation bytes have the bits 10xxxxxx, that is 0x80 to 0xBF.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at `pos`, or of its longest valid-looking
// prefix as a negative number when the sequence is broken (Unicode's "maximal
// subpart" rule, so each broken piece becomes one replacement character).
int sequence_length(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) return 1;
  int need = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
  // 0xC0 and 0xC1 could only start overlong forms and leads above 0xF4 only code points past
  // U+10FFFF, so they end in the -1 branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // The narrowed ranges shut out overlong forms after 0xE0 and 0xF0, surrogates after 0xED and
    // code points past U+10FFFF after 0xF4.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i <= need; ++i) {
    // The bytes E2 82 41 fail at i = 2 and give -2: the first two become one replacement
    // character, and 41 is read afresh as "A".
    if (pos + i >= bytes.size()) return -i;
    const auto c = static_cast<unsigned char>(bytes[pos + i]);
    const bool ok = (i == 1) ? (c >= low && c <= high) : is_continuation(c);
    if (!ok) return -i;
  }
  return need + 1;
}

}  // namespace

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_ascii_blank(text[i])) ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  return parts;
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

std::optional<long long> parse_whole(std::string_view text) {
  text = trim(text);
  std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  // Eighteen digits always fit a long long, so stoll() cannot overflow. Leading zeros count
  // towards the eighteen.
  if (i == text.size() || text.size() - i > 18) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return std::nullopt;
  }
  return std::stoll(std::string(text));
}

std::optional<double> parse_real(std::string_view text) {
  const std::string owned(trim(text));
  if (owned.empty()) return std::nullopt;
  for (char c : owned) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '+' && c != '-' && c != 'e' && c != 'E') {
      return std::nullopt;  // no hex, "inf" or "nan"
    }
  }
  char* end = nullptr;
  const double value = std::strtod(owned.c_str(), &end);
  // "1.2.3" is refused because strtod() stops after "1.2", and "1e999" because it overflows to
  // infinity.
  if (end != owned.c_str() + owned.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string decode_utf8_lenient(std::string_view bytes) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Never 0, so pos moves forward on each turn.
    const int length = sequence_length(bytes, pos);
    if (length > 0) {
      out.append(bytes.substr(pos, length));
      pos += length;
    } else {
      out.append(REPLACEMENT);
      pos += -length;
    }
  }
  return out;
}

}  // namespace varnmoor::discovery_text
