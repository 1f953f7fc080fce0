// The program's one JSON representation, its one reader and its one writer.
//
// Every map the system writes (project file, settings, credentials, service
// bodies, event payloads) is an ordered_json so that key order is kept as built.
// dump_json gives the house form: two-space indent, ": " and "," separators,
// every non-ASCII character as a "\u" escape, reals as Python's repr writes them
// (shortest round trip, ".0" kept), and no newline after the last brace.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace varnmoor {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and maps parse_json accepts. Far beyond any file or
// answer the program reads, and shallow enough that every recursive walk over
// a parsed value (copies, comparisons) stays well inside a thread's stack.
inline constexpr int MAX_JSON_DEPTH = 512;

// Serialises `value`; indent < 0 gives the compact one-line form. Invalid UTF-8
// inside strings is replaced (U+FFFD) rather than thrown on. Walks the value
// without recursion, so any depth is written.
std::string dump_json(const Json& value, int indent = 2);
// The same text appended to `out`, as if `value` sat `depth` levels deep in a
// larger document (its inner lines indented that much more).
void append_json(std::string& out, const Json& value, int indent = 2, std::size_t depth = 0);

// A map of `members` in the order given, for keys the caller knows to be
// distinct (a record's own field names): built without the search for an
// equal key that every insertion into an ordered map makes, which for a
// record of forty fields costs more than the rest of building it.
Json map_of_distinct_keys(std::initializer_list<std::pair<const char*, Json>> members);

// Parses UTF-8 JSON text. Unlike the library default, a leading byte-order mark
// is an error, as it is for the files the program reads; so is nesting deeper
// than MAX_JSON_DEPTH and a number too large for a double ("1e400"). Every
// failure is a std::runtime_error starting "invalid JSON: ".
Json parse_json(std::string_view text);

}  // namespace varnmoor
