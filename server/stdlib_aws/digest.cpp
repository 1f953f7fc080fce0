/*
 * Wraps OpenSSL's hashing, HMAC and base64 calls in std::string interfaces. The incremental
 * classes own an EVP context through a private State, take data through update and finish with one
 * digest call, after which the context cannot be fed again. A failing hash or HMAC call throws
 * std::runtime_error.
 */
#include "stdlib_aws/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace varnmoor::wire {

std::string to_hex(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    // Where char is signed, a byte such as 0xAB would shift to a negative index; as unsigned it
    // picks entries 10 and 11, "ab".
    const auto c = static_cast<unsigned char>(ch);
    out += HEX[c >> 4];
    out += HEX[c & 0x0F];
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  Sha256 hash;
  hash.update(data.data(), data.size());
  return hash.hex_digest();
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &length) == nullptr) {
    throw std::runtime_error("HMAC-SHA256 failed in OpenSSL");
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Runs also when the constructor below throws, since state_ is complete by then; freeing a null
  // context does nothing.
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 initialisation failed in OpenSSL");
  }
}

// Defined here because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
  // Skipping size 0 lets callers pass a null pointer with no data.
  if (size > 0 && EVP_DigestUpdate(state_->ctx, data, size) != 1) throw std::runtime_error("SHA-256 update failed");
}

std::string Sha256::hex_digest() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->ctx, out, &length) != 1) throw std::runtime_error("SHA-256 final failed");
  return to_hex(std::string_view(reinterpret_cast<const char*>(out), length));
}

struct Md5::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Md5::Md5() : state_(std::make_unique<State>()) {
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 initialisation failed in OpenSSL");
  }
}

Md5::~Md5() = default;

void Md5::update(const void* data, std::size_t size) {
  if (size > 0 && EVP_DigestUpdate(state_->ctx, data, size) != 1) throw std::runtime_error("MD5 update failed");
}

std::string Md5::raw_digest() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->ctx, out, &length) != 1) throw std::runtime_error("MD5 final failed");
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string base64(std::string_view bytes) {
  // Four characters per three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock writes.
  // A 16-byte MD5 needs 4 * 6 + 1 = 25, and the resize then leaves 24.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace varnmoor::wire
