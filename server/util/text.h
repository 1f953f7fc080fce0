// Trimming, ASCII blanks and ASCII case changes, for every module.
//
// ASCII only, on purpose: the words compared after them (header names,
// keywords, schemes, hex digests, enumeration names) are ASCII, and every
// other byte, UTF-8 included, passes unchanged whatever the process's locale.
#pragma once

#include <string>
#include <string_view>

namespace varnmoor {

// Space, tab, LF, VT, FF and CR: the white space of the "C" locale.
inline constexpr std::string_view ASCII_BLANKS = " \t\n\v\f\r";

// One of ASCII_BLANKS. Tab to CR are adjacent codes below the space, so most
// bytes are told apart by the first comparison.
constexpr bool is_ascii_blank(char c) {
  return static_cast<unsigned char>(c) <= static_cast<unsigned char>(' ') && (c == ' ' || (c >= '\t' && c <= '\r'));
}

// `text` without its leading and trailing characters from `blanks` (ASCII_BLANKS
// when not given); empty when nothing else is left. A view into `text`, which
// must outlive it. Inline, and the default set tested without a search: import
// trims every field of every record.
constexpr std::string_view trim(std::string_view text) {
  while (!text.empty() && is_ascii_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_blank(text.back())) text.remove_suffix(1);
  return text;
}
constexpr std::string_view trim(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// `text` without its trailing characters from `blanks`: for a value whose
// leading characters are its own (a token, a key, a typed answer) and only a
// line end or padding after it is to go.
constexpr std::string_view trim_end(std::string_view text, std::string_view blanks) {
  const std::size_t last = text.find_last_not_of(blanks);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

}  // namespace varnmoor
