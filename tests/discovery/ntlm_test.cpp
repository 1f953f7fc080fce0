// The NTLM messages of the WinRM client: the published test vectors, NTLMv2
// whatever the challenge offers, and challenges that lie about their size.
#include <gtest/gtest.h>

#include <string>

#include "discovery/ntlm.h"

namespace varnmoor {
namespace {

std::string hex(std::string_view bytes) {
  static constexpr char LOWER_HEX[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += LOWER_HEX[static_cast<unsigned char>(c) >> 4];
    out += LOWER_HEX[static_cast<unsigned char>(c) & 0x0F];
  }
  return out;
}

template <std::size_t N>
std::string hex(const std::array<unsigned char, N>& bytes) {
  return hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), N));
}

std::string unhex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  return out;
}

std::uint16_t u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The payload field whose length/offset entry starts at `at`.
std::string field(std::string_view message, std::size_t at) {
  const std::size_t length = u16(message, at);
  const std::size_t offset = u16(message, at + 4) | (static_cast<std::size_t>(u16(message, at + 6)) << 16);
  return std::string(message.substr(offset, length));
}

// A challenge as a server sends it: the 48-byte form with target information,
// or the oldest 32-byte form without.
std::string challenge_message(std::uint32_t flags, std::string_view server_challenge, std::string_view target_info,
                              bool oldest_form) {
  std::string out("NTLMSSP\0\2\0\0\0", 12);
  out += std::string("\0\0\0\0", 4) + (oldest_form ? std::string("\x20\0\0\0", 4) : std::string("\x30\0\0\0", 4));
  for (int i = 0; i < 4; ++i) out += static_cast<char>((flags >> (8 * i)) & 0xFF);
  out += server_challenge;
  if (oldest_form) return out;
  out += std::string(8, '\0');
  out += static_cast<char>(target_info.size() & 0xFF);
  out += static_cast<char>(target_info.size() >> 8);
  out += static_cast<char>(target_info.size() & 0xFF);
  out += static_cast<char>(target_info.size() >> 8);
  out += std::string("\x30\0\0\0", 4);
  return out + std::string(target_info);
}

TEST(Ntlm, Md4MatchesTheRfc1320Vectors) {
  EXPECT_EQ(hex(ntlm::detail::md4("")), "31d6cfe0d16ae931b73c59d7e0c089c0");
  EXPECT_EQ(hex(ntlm::detail::md4("abc")), "a448017aaf21d8525fc10ae87aa6729d");
  EXPECT_EQ(hex(ntlm::detail::md4("message digest")), "d9130a8164549fe818874806e1c7014b");
  EXPECT_EQ(hex(ntlm::detail::md4("12345678901234567890123456789012345678901234567890123456789012345678901234567890")),
            "e33b4ddc9c38f2199c3e7b164fcc0536");
}

// The NTLMv2 example of the protocol's published specification: user "User",
// domain "Domain", password "Password", server challenge 0123456789abcdef,
// client challenge aa..aa, time 0, target information Domain/Server.
TEST(Ntlm, AuthenticateMessageMatchesThePublishedNtlmV2Example) {
  const ntlm::Login login = ntlm::login_for("Domain\\User", "Password");
  EXPECT_EQ(login.domain, "Domain");
  EXPECT_EQ(login.user, "User");
  EXPECT_EQ(hex(ntlm::detail::ntowf_v2(login)), "0c868a403bfd7a93a3001ef22ef02e3f");

  const std::string target_info = unhex("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");
  const ntlm::Challenge challenge = ntlm::parse_challenge(
      challenge_message(ntlm::NEGOTIATE_UNICODE | ntlm::NEGOTIATE_NTLM | ntlm::NEGOTIATE_TARGET_INFO,
                        unhex("0123456789abcdef"), target_info, false));
  EXPECT_EQ(challenge.target_info, target_info);
  std::array<unsigned char, 8> client{};
  client.fill(0xAA);
  const std::string message = ntlm::authenticate_message(challenge, login, client, 0);
  ASSERT_EQ(message.substr(0, 12), std::string("NTLMSSP\0\3\0\0\0", 12));
  const std::string nt = field(message, 20);
  EXPECT_EQ(hex(nt.substr(0, 16)), "68cd0ab851e51c96aabc927bebef6a1c");
  EXPECT_EQ(nt.substr(16), unhex("0101000000000000") + std::string(8, '\0') + std::string(8, '\xAA') +
                               std::string(4, '\0') + target_info + std::string(4, '\0'));
  EXPECT_EQ(field(message, 12), std::string(24, '\0'));  // no LM response
  EXPECT_EQ(field(message, 28), ntlm::detail::utf16le("Domain"));
  EXPECT_EQ(field(message, 36), ntlm::detail::utf16le("User"));
}

// A challenge without target information (the oldest form) once got the
// 24-byte NTLMv1 and LM responses, crackable offline to the password's hash.
TEST(Ntlm, AChallengeWithoutTargetInformationStillGetsNtlmV2) {
  const ntlm::Challenge challenge = ntlm::parse_challenge(
      challenge_message(ntlm::NEGOTIATE_OEM | ntlm::NEGOTIATE_NTLM | ntlm::NEGOTIATE_LM_KEY, unhex("0102030405060708"), "", true));
  EXPECT_TRUE(challenge.target_info.empty());
  const std::array<unsigned char, 8> client{1, 2, 3, 4, 5, 6, 7, 8};
  const std::string message = ntlm::authenticate_message(challenge, ntlm::login_for("svc", "pw"), client, 42);
  const std::string nt = field(message, 20);
  // Proof, the fixed header with our time stamp and challenge, an end-only target list, padding.
  ASSERT_EQ(nt.size(), 16u + 28u + 4u + 4u);
  EXPECT_EQ(nt.substr(16, 8), unhex("0101000000000000"));
  EXPECT_EQ(nt.substr(24, 8), unhex("2a00000000000000"));
  EXPECT_EQ(nt.substr(44), std::string(8, '\0'));
  EXPECT_EQ(field(message, 12), std::string(24, '\0'));
  EXPECT_EQ(field(message, 36), "svc");  // OEM strings, as the server chose
  const std::uint32_t flags = u16(message, 60) | (static_cast<std::uint32_t>(u16(message, 62)) << 16);
  EXPECT_EQ(flags & ntlm::NEGOTIATE_LM_KEY, 0u);
  EXPECT_EQ(ntlm::negotiate_message().size(), 32u);
}

TEST(Ntlm, BrokenChallengesAreRefused) {
  const std::string good = challenge_message(ntlm::NEGOTIATE_UNICODE, unhex("0102030405060708"), std::string(4, '\0'), false);
  std::string outside = good;
  outside[40] = '\x40';  // target information longer than the message
  std::string far = good;
  far[47] = '\x7f';  // and an offset near 2 GiB
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"too short", good.substr(0, 31)},
      {"wrong signature", "NTLMSSQ" + good.substr(7)},
      {"not a challenge", good.substr(0, 8) + std::string("\1\0\0\0", 4) + good.substr(12)},
      {"target information outside the message", outside},
      {"target information offset far outside", far},
  };
  for (const auto& [label, message] : cases) {
    SCOPED_TRACE(label);
    EXPECT_THROW(ntlm::parse_challenge(message), ntlm::NtlmError);
  }
  EXPECT_NO_THROW(ntlm::parse_challenge(good));
}

}  // namespace
}  // namespace varnmoor
