// Reading fields out of AWS answers, which may be broken or hostile.
//
// Answers arrive as maps with the SDK's field names. A field taken with a
// default reads as empty when it is missing or of an odd type; a field the
// backend cannot do without fails with std::out_of_range naming it, a failure
// of its own kind (not an AWSError), since it is a fault of the answer and not
// of the call.
#pragma once

#include <string>
#include <string_view>

#include "util/json.h"

namespace varnmoor::answer {

// The text of `key`: a string as is, a number or flag by its JSON text; empty
// when missing, null or of any other type (or when `record` is no map).
std::string text(const Json& record, const char* key);

// The string under `key`; fails with std::out_of_range "{context} answered a
// record without {key}" when it is missing or not a string.
std::string required_text(const Json& record, const char* key, const char* context);

// The same for an identifier the backend acts on next: an empty one fails too,
// so a broken answer cannot point a later call at nothing (or everything).
std::string required_id(const Json& record, const char* key, const char* context);

// The value under `key`; null when it is missing (or when `record` is no map).
const Json& field(const Json& record, const char* key);

// The members of the sequence under `key`; an empty sequence when it is missing
// or not a sequence.
const Json& items(const Json& record, const char* key);

// The Value of the first of the record's Tags whose Key is "Name"; empty when
// there is none. Such a tag without a Value fails as a required field.
std::string name_tag(const Json& record, const char* context);

// A flag: JSON true, the text "true" in any letter case, or a non-zero number.
bool truth(const Json& record, const char* key);

// A peer's text as quoted into one of our messages: quote_peer_text, cut to
// 4 KiB at a character boundary and marked, so a hostile answer cannot blow up
// a log line.
std::string quoted(std::string_view text);

}  // namespace varnmoor::answer
