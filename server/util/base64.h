// Base64, standard ("+" and "/") and URL-safe ("-" and "_"), always with "="
// padding: Fernet keys and tokens, saved values, NTLM tokens, WinRM streams and
// known_hosts salts all use one of the two.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnmoor {

std::string base64_encode(std::string_view bytes);
std::string base64url_encode(std::string_view bytes);
// Strict: absent unless the length is a multiple of four, every character is of
// the alphabet, at most two "=" stand at the end and the unused bits are zero.
std::optional<std::string> base64_decode(std::string_view text);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace varnmoor
