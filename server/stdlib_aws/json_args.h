// Reading the named arguments of a client operation, given as a JSON map in the
// AWS SDK's shape ({"Filters": [...], "InstanceIds": [...]}).
#pragma once

#include <string>

#include "util/json.h"

namespace varnmoor::wire {

// A value as the Query protocol sends it: text as is, whole numbers in decimal,
// booleans "true"/"false", null as "".
std::string param_text(const Json& value);

// True when `map` is an object holding `key` with a non-null value.
bool has_arg(const Json& map, const std::string& key);

// The argument as text, `fallback` when it is missing or null.
std::string text_arg(const Json& map, const std::string& key, const std::string& fallback = "");

// The argument as text; throws std::invalid_argument naming `operation` and the
// argument when it is missing, so nothing is sent.
std::string required_arg(const Json& map, const std::string& key, const std::string& operation);

// The argument as a sequence; an empty array when missing or null.
Json list_arg(const Json& map, const std::string& key);

// The argument as a map; an empty object when missing or null.
Json map_arg(const Json& map, const std::string& key);

}  // namespace varnmoor::wire
