// UTF-8 validity checks for text read from files and decrypted values, and
// cutting a text without splitting a character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnmoor {

// Offset of the first byte that does not start or continue a well-formed UTF-8
// sequence (overlong forms, surrogates and code points above U+10FFFF count as
// malformed), or absent when the whole text is valid.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return !find_invalid_utf8(text).has_value(); }

// The first `count` characters (code points) of UTF-8 text: a shown excerpt or
// tooltip never ends inside a character.
std::string first_chars(std::string_view utf8, std::size_t count);
// The longest prefix of at most `limit` bytes that does not split a character.
std::string_view utf8_prefix(std::string_view utf8, std::size_t limit);

}  // namespace varnmoor
