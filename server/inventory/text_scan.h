// Whole-text scans that import runs over a file before reading its records,
// written so that the compiler turns them into vector loops: a large inventory
// spends little on them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace varnmoor::inventory {

// How many times `byte` occurs in `text`.
std::size_t count_byte(std::string_view text, char byte);

// Offset of the first byte that is not well-formed UTF-8, exactly as
// find_invalid_utf8 gives it, or absent when the whole text is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

}  // namespace varnmoor::inventory
