// UTF-8 validity checks for text read from files and decrypted values.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace varnmoor {

// Offset of the first byte that does not start or continue a well-formed UTF-8
// sequence (overlong forms, surrogates and code points above U+10FFFF count as
// malformed), or absent when the whole text is valid.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return !find_invalid_utf8(text).has_value(); }

}  // namespace varnmoor
