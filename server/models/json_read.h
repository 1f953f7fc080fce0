// Lenient readers for fields of hand-edited or older JSON maps.
//
// A missing key gives the fallback. The whole-number and real readers coerce:
// a false-like value (0, "", null, false) gives 0; a number gives its value (a
// real truncated toward zero for whole numbers); text holding a number (blanks
// around it allowed) gives that number; anything else gives 0.
#pragma once

#include <string>
#include <vector>

#include "util/json.h"

namespace varnmoor::json_read {

// Text fields: a string as is, a number or flag by its JSON text, null or any
// other type gives `fallback`.
std::string text(const Json& map, const char* key, const std::string& fallback = {});
bool flag(const Json& map, const char* key, bool fallback);
int whole(const Json& map, const char* key, int fallback);
double real(const Json& map, const char* key, double fallback);
// A sequence of texts; anything but an array gives an empty sequence.
std::vector<std::string> text_list(const Json& map, const char* key);

// The coercions themselves, for a value already taken out of its map.
int to_whole(const Json& value);
double to_real(const Json& value);

// True when the coercions take `value` as it stands (a false-like value, a
// number in range, text holding one); false when they fall back to 0 for a
// value they cannot read ("8.0" or "lots" as a whole number, a whole number
// beyond int, a map or a list).
bool reads_as_whole(const Json& value);
bool reads_as_real(const Json& value);

}  // namespace varnmoor::json_read
