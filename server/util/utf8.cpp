/*
 * Checks UTF-8 strictly in one function and cuts it cheaply in two others. find_invalid_utf8
 * judges each sequence by its lead byte and the range that lead allows next; the cutting functions
 * look only at the continuation bit pattern and do not validate.
 */
#include "util/utf8.h"

namespace varnmoor {

std::optional<std::size_t> find_invalid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // allowed range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      // Bytes 80 to BF cannot start a sequence, C0 and C1 would only start overlong forms, and F5
      // upwards lies beyond U+10FFFF.
      return i;
    }
    // A sequence cut short by the end is reported at its lead byte; this test also keeps the reads
    // below in bounds.
    if (i + length > size) return i;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return i;
    }
    i += length;
  }
  return std::nullopt;
}

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string first_chars(std::string_view utf8, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < utf8.size(); ++n) {
    ++pos;
    while (pos < utf8.size() && is_continuation(static_cast<unsigned char>(utf8[pos]))) ++pos;
  }
  return std::string(utf8.substr(0, pos));
}

std::string_view utf8_prefix(std::string_view utf8, std::size_t limit) {
  if (utf8.size() <= limit) return utf8;
  // utf8[end] is the first byte dropped; while it continues a character, the cut moves back. A
  // two-byte character with limit 1 gives an empty prefix.
  std::size_t end = limit;
  while (end > 0 && is_continuation(static_cast<unsigned char>(utf8[end]))) --end;
  return utf8.substr(0, end);
}

}  // namespace varnmoor
