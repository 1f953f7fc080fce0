// Fuzzes Fernet tokens and the base64 forms they are written in. Saved
// credentials hold tokens, so a damaged or forged credentials file feeds
// decrypt whatever it holds. The whole input is tried as a token under a fixed
// key (with and without an age limit) and as base64 of both alphabets; then
// it is encrypted as a plaintext. Besides the sanitizers' checks:
//   - a token that decrypts is one the key made: re-encrypting its plaintext
//     with the token's own time and IV gives the same bytes (the base64 text
//     may differ only in the unused bits of its last character);
//   - every plaintext comes back from its token, and every byte string from
//     its base64 forms;
//   - decoded base64 encodes again to text that decodes to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "credentials_store/fernet.h"
#include "fuzz_input.h"

namespace {

using varnmoor::Fernet;
using varnmoor::fuzz::require;

// The key that the seeded tokens were made with.
constexpr std::string_view FIXED_KEY = "dmFybm1vb3ItZnV6ei1rZXktMzItYnl0ZXMtbG9uZyE=";

// Fernet token layout: version byte, 64-bit big-endian time, 16-byte IV.
std::uint64_t token_time(std::string_view raw) {
  std::uint64_t time = 0;
  for (std::size_t i = 1; i < 9; ++i) time = (time << 8) | static_cast<unsigned char>(raw[i]);
  return time;
}

void check_token(const Fernet& fernet, std::string_view token) {
  const std::optional<std::string> plaintext = fernet.decrypt(token);
  // A time far from the token's own still decrypts or fails, never crashes.
  (void)fernet.decrypt(token, std::uint64_t{60}, std::uint64_t{0});
  (void)fernet.decrypt(token, std::uint64_t{0xFFFFFFFFFFFFFFFF}, std::uint64_t{0xFFFFFFFFFFFFFFFF});
  if (!plaintext) return;
  const std::optional<std::string> raw = varnmoor::base64url_decode(token);
  require(raw && raw->size() >= 25, "a token that decrypts is base64 of at least its header");
  Fernet::Iv iv{};
  std::copy_n(raw->begin() + 9, iv.size(), iv.begin());
  require(varnmoor::base64url_decode(fernet.encrypt_at(*plaintext, token_time(*raw), iv)) == raw,
          "a token that decrypts holds exactly the bytes the key makes");
}

void check_base64(std::string_view text) {
  if (const auto bytes = varnmoor::base64url_decode(text)) {
    require(varnmoor::base64url_decode(varnmoor::base64url_encode(*bytes)) == bytes, "URL-safe base64 round trip");
  }
  if (const auto bytes = varnmoor::base64_decode(text)) {
    require(varnmoor::base64_decode(varnmoor::base64_encode(*bytes)) == bytes, "standard base64 round trip");
  }
  require(varnmoor::base64url_decode(varnmoor::base64url_encode(text)) == text, "URL-safe base64 of any bytes");
  require(varnmoor::base64_decode(varnmoor::base64_encode(text)) == text, "standard base64 of any bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fernet fernet(FIXED_KEY);
  const std::string_view input = varnmoor::fuzz::as_text(data, size);
  check_token(fernet, input);
  check_base64(input);

  const Fernet::Iv iv{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::string token = fernet.encrypt_at(input, 499162800, iv);
  require(fernet.decrypt(token) == input, "every plaintext comes back from its token");
  return 0;
}
