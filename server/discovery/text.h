// Small text helpers of the discovery module: splitting, number reading and
// lenient UTF-8 decoding of what probed hosts print (trimming and case changes
// are in util/text.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.h"

namespace varnmoor::discovery_text {

// Pieces between runs of white space; never an empty piece.
std::vector<std::string_view> split_whitespace(std::string_view text);
// The text before the first line feed (all of it when there is none).
std::string_view first_line(std::string_view text);
// A whole number after trimming: optional sign, then decimal digits only.
std::optional<long long> parse_whole(std::string_view text);
// A finite decimal real after trimming (digits, point, exponent), whole text used.
std::optional<double> parse_real(std::string_view text);

// Bytes as UTF-8, every maximal invalid sequence replaced by U+FFFD.
std::string decode_utf8_lenient(std::string_view bytes);
using ::varnmoor::first_chars;  // util/utf8.h

}  // namespace varnmoor::discovery_text
