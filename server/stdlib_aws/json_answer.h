// Reading the JSON answers of REST-JSON services (MGN) into `Json`.
//
// Answers may be large (a page of 200 source servers is over 100 KB, read
// every poll interval) and may come from a broken or hostile peer, so the
// reader is a single linear pass without recursion: strings are copied in
// runs, objects with many members are checked for repeated keys through a
// hash table (the last value wins, in the first key's place), and nesting
// deeper than MAX_JSON_ANSWER_DEPTH is refused.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "util/json.h"

namespace varnmoor::wire {

inline constexpr std::size_t MAX_JSON_ANSWER_DEPTH = 512;

// The document in `text` (UTF-8, surrounding white space allowed). Throws
// std::runtime_error "invalid JSON: {reason} at offset {n}" for a text that is
// not one JSON value, nests too deeply, or holds a number no double can hold.
Json parse_json_answer(std::string_view text);

}  // namespace varnmoor::wire
