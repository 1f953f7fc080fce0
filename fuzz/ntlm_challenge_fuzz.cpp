// Fuzzes the WinRM client's NTLM login with hostile challenge messages, as a
// host (or a man in the middle on plain HTTP) may send them: the message is
// read, and the login answers it. The input is the challenge's bytes; the same
// input is also tried as the base64 token of the WWW-Authenticate header.
// Besides the sanitizers' checks:
//   - an unreadable challenge fails with NtlmError, a bad token with
//     std::runtime_error, and nothing else;
//   - whatever the challenge offers, the answer is NTLMv2 only: its LM response
//     is 24 zero bytes and its NT response the longer NTLMv2 form, never the
//     old 24-byte response that can be cracked offline;
//   - every field of the answer lies inside it.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "discovery/base64.h"
#include "discovery/ntlm.h"
#include "fuzz_input.h"

namespace {

using varnmoor::fuzz::require;
namespace ntlm = varnmoor::ntlm;

std::uint32_t read_le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The payload field whose length, maximum and offset start at `at`.
std::string_view field_of(std::string_view message, std::size_t at) {
  const std::uint32_t length = read_le(message, at, 2);
  const std::uint32_t offset = read_le(message, at + 4, 4);
  require(offset <= message.size() && length <= message.size() - offset, "every field lies inside the message");
  return message.substr(offset, length);
}

void check_answer(std::string_view challenge_bytes) {
  ntlm::Challenge challenge;
  try {
    challenge = ntlm::parse_challenge(challenge_bytes);
  } catch (const ntlm::NtlmError&) {
    return;
  }
  const auto login = ntlm::login_for("CORP\\ops", "Secret-1");
  std::string answer;
  try {
    answer = ntlm::authenticate_message(challenge, login, {1, 2, 3, 4, 5, 6, 7, 8}, 0x01D9000000000000ULL);
  } catch (const ntlm::NtlmError&) {
    return;  // a challenge that makes the answer too large to send
  }
  require(answer.size() >= 64 && answer.substr(0, 8) == std::string_view("NTLMSSP\0", 8) &&
              read_le(answer, 8, 4) == 3,
          "the answer is an authenticate message");
  const std::string_view lm = field_of(answer, 12);
  const std::string_view nt = field_of(answer, 20);
  require(lm == std::string(24, '\0'), "the LM response is 24 zero bytes");
  require(nt.size() > 24 && nt[16] == '\x01' && nt[17] == '\x01', "the NT response is NTLMv2");
  for (std::size_t at = 28; at <= 52; at += 8) (void)field_of(answer, at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = varnmoor::fuzz::as_text(data, size);
  check_answer(input);
  try {
    check_answer(varnmoor::discovery_base64::decode(input));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
