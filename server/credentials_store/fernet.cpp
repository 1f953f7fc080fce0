/*
 * Turns text into signed, encrypted tokens and back, with OpenSSL doing the cryptography. The
 * constructor splits one 32-byte key into a signing half and an encryption half, and both
 * directions use the two. Encryption grows one buffer from header to ciphertext to MAC and encodes
 * it as base64 at the end. Decryption takes the same layout apart and runs the cipher only after
 * the length, version, optional age and MAC checks have passed. A token that fails a check gives
 * an absent value, not an exception.
 */
#include "credentials_store/fernet.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace varnmoor {

namespace {

constexpr std::uint8_t FERNET_VERSION = 0x80;
// Byte 0 is the version, bytes 1 to 8 the timestamp and bytes 9 to 24 the IV, so the ciphertext
// starts at byte 25.
constexpr std::size_t HEADER_SIZE = 1 + 8 + 16;  // version, timestamp, IV
constexpr std::size_t MAC_SIZE = 32;
constexpr std::size_t BLOCK_SIZE = 16;
constexpr std::uint64_t MAX_CLOCK_SKEW = 60;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::uint64_t current_time() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

void random_bytes(unsigned char* out, std::size_t size) {
  // RAND_bytes reports success only as 1; its failures are 0 or -1, so a plain truth test would
  // let -1 pass.
  if (RAND_bytes(out, static_cast<int>(size)) != 1) {
    throw std::runtime_error("the system's secure random source failed");
  }
}

std::array<std::uint8_t, MAC_SIZE> hmac_sha256(const std::array<std::uint8_t, 16>& key, std::string_view data) {
  std::array<std::uint8_t, MAC_SIZE> mac{};
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), mac.data(), &length) ||
      length != MAC_SIZE) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return mac;
}

// AES-128-CBC with PKCS #7 padding; absent when decryption finds bad padding.
std::optional<std::string> aes_cbc(bool encrypt, const std::array<std::uint8_t, 16>& key, const std::uint8_t* iv,
                                   std::string_view input) {
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) != 1) {
    throw std::runtime_error("AES-128-CBC is not available");
  }
  // Padding adds 1 to 16 bytes, so one spare block is enough: 16 bytes of input encrypt to 32.
  std::string output(input.size() + BLOCK_SIZE, '\0');
  int written = 0;
  int final_written = 0;
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(input.data()),
                       int(input.size())) != 1) {
    return std::nullopt;
  }
  // When decrypting, this call checks the padding. By then earlier blocks may already be in the
  // buffer as plaintext, so it is wiped before the failure is returned.
  if (EVP_CipherFinal_ex(context.get(), out + written, &final_written) != 1) {
    OPENSSL_cleanse(output.data(), output.size());
    return std::nullopt;
  }
  output.resize(std::size_t(written + final_written));
  return output;
}

}  // namespace

Fernet::Fernet(std::string_view key) {
  std::optional<std::string> raw = base64url_decode(key);
  if (!raw || raw->size() != 32) {
    // Text that decoded to the wrong length may still be key material, so it is wiped before the
    // throw.
    if (raw) OPENSSL_cleanse(raw->data(), raw->size());
    throw std::invalid_argument("a Fernet key must be 32 bytes in URL-safe base64 (44 characters)");
  }
  std::copy_n(raw->begin(), 16, signing_key_.begin());
  std::copy_n(raw->begin() + 16, 16, encryption_key_.begin());
  OPENSSL_cleanse(raw->data(), raw->size());
}

Fernet::~Fernet() {
  // A plain fill of memory about to be released may be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(signing_key_.data(), signing_key_.size());
  OPENSSL_cleanse(encryption_key_.data(), encryption_key_.size());
}

std::string Fernet::generate_key() {
  std::string raw(32, '\0');
  random_bytes(reinterpret_cast<unsigned char*>(raw.data()), raw.size());
  std::string key = base64url_encode(raw);
  OPENSSL_cleanse(raw.data(), raw.size());
  return key;
}

std::string Fernet::encrypt(std::string_view plaintext) const {
  Iv iv{};
  random_bytes(iv.data(), iv.size());
  return encrypt_at(plaintext, current_time(), iv);
}

std::string Fernet::encrypt_at(std::string_view plaintext, std::uint64_t timestamp, const Iv& iv) const {
  std::string token;
  token += char(FERNET_VERSION);
  // Big-endian, as the format requires: the top byte goes first, so a timestamp of 0x0102 ends in
  // the bytes 01 02.
  for (int shift = 56; shift >= 0; shift -= 8) token += char((timestamp >> shift) & 0xFF);
  token.append(reinterpret_cast<const char*>(iv.data()), iv.size());
  token += *aes_cbc(true, encryption_key_, iv.data(), plaintext);
  // The MAC covers version, timestamp, IV and ciphertext, so it must be computed after the
  // ciphertext is appended and before the MAC itself is.
  const auto mac = hmac_sha256(signing_key_, token);
  token.append(reinterpret_cast<const char*>(mac.data()), mac.size());
  return base64url_encode(token);
}

std::optional<std::string> Fernet::decrypt(std::string_view token, std::optional<std::uint64_t> ttl_seconds,
                                           std::optional<std::uint64_t> now) const {
  const std::optional<std::string> data = base64url_decode(token);
  // The smallest token is 25 + 16 + 32 = 73 bytes, because even an empty plaintext encrypts to one
  // block of padding. The fixed offsets read below rely on this check.
  if (!data || data->size() < HEADER_SIZE + BLOCK_SIZE + MAC_SIZE ||
      (data->size() - HEADER_SIZE - MAC_SIZE) % BLOCK_SIZE != 0 || std::uint8_t((*data)[0]) != FERNET_VERSION) {
    return std::nullopt;
  }
  std::uint64_t timestamp = 0;
  for (int k = 1; k <= 8; ++k) timestamp = (timestamp << 8) | std::uint8_t((*data)[k]);
  if (ttl_seconds) {
    const std::uint64_t at = now.value_or(current_time());
    // With a limit of 60, a token stamped 1000 is still accepted at 1060 and refused at 1061. The
    // first comparison keeps the unsigned subtraction from wrapping for a token stamped later than
    // now.
    const bool expired = timestamp < at && at - timestamp > *ttl_seconds;  // written to avoid overflow
    if (expired || at + MAX_CLOCK_SKEW < timestamp) return std::nullopt;
  }

  const std::string_view signed_part = std::string_view(*data).substr(0, data->size() - MAC_SIZE);
  const auto expected = hmac_sha256(signing_key_, signed_part);
  if (CRYPTO_memcmp(expected.data(), data->data() + signed_part.size(), MAC_SIZE) != 0) return std::nullopt;

  const auto* iv = reinterpret_cast<const std::uint8_t*>(data->data() + 9);
  return aes_cbc(false, encryption_key_, iv, signed_part.substr(HEADER_SIZE));
}

}  // namespace varnmoor
