// Texts a peer sent (an AWS error message or code, a WinRM fault, a probed
// host's output) as quoted into the program's own errors and log lines.
//
// A hostile or broken peer may send megabytes where a sentence is expected; a
// quote is cut to a few KiB at a character boundary and says that it was cut,
// so one answer cannot blow up an error message, an event or a log line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnmoor {

inline constexpr std::size_t PEER_TEXT_LIMIT = 4096;

// `text` unchanged when it has at most `limit` bytes; otherwise its longest
// prefix of at most `limit` bytes that does not split a UTF-8 character,
// followed by " [... N more bytes cut]".
std::string quote_peer_text(std::string_view text, std::size_t limit = PEER_TEXT_LIMIT);

}  // namespace varnmoor
