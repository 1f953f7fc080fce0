// The program's one JSON representation and its one writer.
//
// Every map the system writes (project file, settings, credentials, service
// bodies, event payloads) is an ordered_json so that key order is kept as built.
// dump_json gives the house form: two-space indent, ": " and "," separators,
// every non-ASCII character as a "\u" escape, shortest round-trip reals that keep
// ".0", and no newline after the last brace.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace varnmoor {

using Json = nlohmann::ordered_json;

// Serialises `value`; indent < 0 gives the compact one-line form.
// Invalid UTF-8 inside strings is replaced rather than thrown on.
std::string dump_json(const Json& value, int indent = 2);

// Parses UTF-8 JSON text. Unlike the library default, a leading byte-order mark
// is an error, as it is for the files the program reads. Throws std::runtime_error
// with the parser's position and reason.
Json parse_json(std::string_view text);

}  // namespace varnmoor
