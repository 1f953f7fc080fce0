// Standard base64 for the WinRM client: command output streams in WS-Man
// answers and the NTLM tokens of the Authorization headers.
#pragma once

#include <string>
#include <string_view>

namespace varnmoor::discovery_base64 {

std::string encode(std::string_view bytes);
// Blanks and line ends are skipped; throws std::runtime_error for text that is
// not base64.
std::string decode(std::string_view text);

}  // namespace varnmoor::discovery_base64
