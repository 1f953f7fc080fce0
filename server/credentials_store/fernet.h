// Fernet symmetric tokens: AES-128-CBC with PKCS #7 padding, authenticated by
// HMAC-SHA256, in URL-safe base64, exactly as the published format defines them
// (so tokens interoperate with other Fernet implementations).
//
// A Fernet object holds one key and no other state; encrypt and decrypt may be
// called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/base64.h"  // Fernet keys and tokens are URL-safe base64

namespace varnmoor {

class Fernet {
 public:
  using Iv = std::array<std::uint8_t, 16>;

  // `key` is the 44-character URL-safe base64 form of 32 bytes (signing key,
  // then encryption key). Throws std::invalid_argument for anything else; the
  // message never repeats the key.
  explicit Fernet(std::string_view key);
  ~Fernet();
  Fernet(const Fernet&) = delete;
  Fernet& operator=(const Fernet&) = delete;

  // A new key from the system's secure random source, in its 44-character form.
  static std::string generate_key();

  // A token of `plaintext` with a fresh random IV and the current time.
  std::string encrypt(std::string_view plaintext) const;
  // A token with the given time (seconds since the epoch) and IV; for tests
  // against fixed vectors only.
  std::string encrypt_at(std::string_view plaintext, std::uint64_t timestamp, const Iv& iv) const;

  // The plaintext of `token`, or absent when it is not a valid token under this
  // key (bad encoding, version, length, MAC, padding). The MAC is compared in
  // constant time before anything is decrypted. With `ttl_seconds` given, a token
  // older than that, or more than 60 s in the future, relative to `now` is
  // refused too; without it the token's age does not matter.
  std::optional<std::string> decrypt(std::string_view token, std::optional<std::uint64_t> ttl_seconds = std::nullopt,
                                     std::optional<std::uint64_t> now = std::nullopt) const;

 private:
  std::array<std::uint8_t, 16> signing_key_{};
  std::array<std::uint8_t, 16> encryption_key_{};
};

}  // namespace varnmoor
