// Text from outside (a host name from an inventory, a peer's message) made
// safe to write as one record of a line-oriented log: no control character
// reaches the file or the terminal as itself, so a carriage return cannot
// overwrite what a terminal shows and a line feed cannot start a record of
// its own.
#pragma once

#include <string>
#include <string_view>

namespace varnmoor {

// `text` with every control character written as an escape: "\r", "\n",
// "\t", "\x1b" for the other C0 characters and DEL, "\u0085" for the C1
// characters and for the Unicode line and paragraph separators (U+2028,
// U+2029), which text views break lines at. Everything else, invalid UTF-8
// included, is kept byte for byte.
std::string escape_control_characters(std::string_view text);

// As escape_control_characters, except that a line feed stays a line break:
// the line after it is a continuation, and one that does not begin with a
// blank gets four, so no continuation can pass for a record of its own.
std::string escape_control_characters_keeping_lines(std::string_view text);

}  // namespace varnmoor
