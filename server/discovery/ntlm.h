// NTLM login messages for the WinRM client, NTLMv2 only.
//
// The client sends a negotiate message, reads the server's challenge and
// answers with an authenticate message whose NT response is NTLMv2 and whose
// LM response is 24 zero bytes, whatever the challenge offers. A challenge
// without target information (an old server, or a man in the middle asking
// for a downgrade) still gets NTLMv2, with target information of our own: the
// old 24-byte NT and LM responses can be cracked offline back to the
// password's hash, so they are never sent. Current Windows hosts accept only
// NTLMv2 anyway.
//
// No message signing or sealing is negotiated (no session key is derived).
// Pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnmoor::ntlm {

// A challenge message that cannot be read: too short, wrong signature or type,
// fields that point outside the message.
class NtlmError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint32_t NEGOTIATE_UNICODE = 0x00000001;
inline constexpr std::uint32_t NEGOTIATE_OEM = 0x00000002;
inline constexpr std::uint32_t REQUEST_TARGET = 0x00000004;
inline constexpr std::uint32_t NEGOTIATE_LM_KEY = 0x00000080;
inline constexpr std::uint32_t NEGOTIATE_NTLM = 0x00000200;
inline constexpr std::uint32_t NEGOTIATE_ALWAYS_SIGN = 0x00008000;
inline constexpr std::uint32_t NEGOTIATE_EXTENDED_SESSIONSECURITY = 0x00080000;
inline constexpr std::uint32_t NEGOTIATE_TARGET_INFO = 0x00800000;
inline constexpr std::uint32_t NEGOTIATE_128 = 0x20000000;
inline constexpr std::uint32_t NEGOTIATE_56 = 0x80000000;

struct Challenge {
  std::uint32_t flags = 0;
  std::array<unsigned char, 8> server_challenge{};
  std::string target_info;  // the AV pairs as sent; empty when the server sent none
};

struct Login {
  std::string user;      // without the domain
  std::string domain;    // may be empty
  std::string password;
};

// "DOMAIN\user" split at the first backslash; a name without one has no domain.
Login login_for(std::string_view username, std::string password);

// The negotiate (type 1) message.
std::string negotiate_message();

// Reads a challenge (type 2) message. Throws NtlmError.
Challenge parse_challenge(std::string_view message);

// The authenticate (type 3) message for `challenge`: an NTLMv2 NT response
// over the server's target information (or, when it sent none, a list of our
// own holding only the end marker), stamped with the server's time stamp when
// it gave one, else `now_filetime`; the LM response is 24 zero bytes.
// `client_challenge` is 8 random bytes.
std::string authenticate_message(const Challenge& challenge, const Login& login,
                                 const std::array<unsigned char, 8>& client_challenge, std::uint64_t now_filetime);

// The current time as a Windows FILETIME (100 ns units since 1601-01-01 UTC).
std::uint64_t filetime_now();

namespace detail {
// MD4 (RFC 1320), which OpenSSL 3 keeps out of its default provider.
std::array<unsigned char, 16> md4(std::string_view bytes);
// NTOWFv2: HMAC-MD5 keyed with MD4(UTF-16LE(password)) over UTF-16LE(upper(user) + domain).
std::array<unsigned char, 16> ntowf_v2(const Login& login);
// UTF-8 text as UTF-16LE bytes (invalid bytes as U+FFFD).
std::string utf16le(std::string_view utf8);
}  // namespace detail

}  // namespace varnmoor::ntlm
