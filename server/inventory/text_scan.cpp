#include "inventory/text_scan.h"

#include "util/utf8.h"

namespace varnmoor::inventory {

namespace {

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Length of the leading run of ASCII bytes, found a block at a time.
std::size_t ascii_prefix_length(std::string_view text) {
  constexpr std::size_t BLOCK = 64;
  const unsigned char* bytes = bytes_of(text);
  std::size_t at = 0;
  for (; at + BLOCK <= text.size(); at += BLOCK) {
    unsigned char any = 0;
    for (std::size_t i = 0; i < BLOCK; ++i) any |= bytes[at + i];
    if (any & 0x80) break;
  }
  while (at < text.size() && bytes[at] < 0x80) ++at;
  return at;
}

}  // namespace

std::size_t count_byte(std::string_view text, char byte) {
  // Counted per block in a byte (no block holds more than 255 matches), which
  // lets the loop run on byte lanes.
  constexpr std::size_t BLOCK = 240;
  const unsigned char* bytes = bytes_of(text);
  const auto wanted = static_cast<unsigned char>(byte);
  std::size_t total = 0;
  std::size_t at = 0;
  for (; at + BLOCK <= text.size(); at += BLOCK) {
    unsigned char in_block = 0;
    for (std::size_t i = 0; i < BLOCK; ++i) in_block += bytes[at + i] == wanted;
    total += in_block;
  }
  for (; at < text.size(); ++at) total += bytes[at] == wanted;
  return total;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  // The ASCII start is valid as it stands, and the rest starts on a character.
  const std::size_t ascii = ascii_prefix_length(text);
  const auto bad = find_invalid_utf8(text.substr(ascii));
  if (!bad) return std::nullopt;
  return ascii + *bad;
}

}  // namespace varnmoor::inventory
