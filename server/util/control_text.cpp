/*
 * Makes text fit for a log record in one pass over its bytes that replaces control characters with
 * visible escapes. Both public functions run the same loop and differ only in what a line feed
 * becomes. Multi-byte characters are matched by their UTF-8 bytes, without checking the text as a
 * whole.
 */
#include "util/control_text.h"

#include <cstdio>

namespace varnmoor {

namespace {

constexpr std::string_view CONTINUATION_INDENT = "    ";

std::string hex_escape(const char* format, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string escape(std::string_view text, bool keep_lines) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n' && keep_lines) {
      out += '\n';
      // A line feed at the very end gets no indent, but an empty line in the middle does: "a", two
      // line feeds and "b" come out with four blanks before the second break and four before "b".
      if (i + 1 < text.size() && text[i + 1] != ' ') out += CONTINUATION_INDENT;
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += hex_escape("\\x%02x", byte);
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += hex_escape("\\u%04x", static_cast<unsigned char>(text[i + 1]));  // C1: U+0080 to U+009F
      ++i;
    } else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace

std::string escape_control_characters(std::string_view text) { return escape(text, false); }

std::string escape_control_characters_keeping_lines(std::string_view text) { return escape(text, true); }

}  // namespace varnmoor
