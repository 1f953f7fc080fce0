// Base64 as the WinRM client and the known_hosts reader meet it: command
// output streams in WS-Man answers, NTLM tokens of the Authorization headers,
// hashed host names. The codec itself is util/base64.
#pragma once

#include <string>
#include <string_view>

#include "util/base64.h"

namespace varnmoor::discovery_base64 {

inline std::string encode(std::string_view bytes) { return base64_encode(bytes); }
// Blanks and line ends are skipped; throws std::runtime_error for text that is
// not base64.
std::string decode(std::string_view text);

}  // namespace varnmoor::discovery_base64
