// SHA-256 and HMAC-SHA256 over OpenSSL, as SigV4 needs them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace varnmoor::wire {

// Lower-case hex of raw bytes.
std::string to_hex(std::string_view bytes);

// Lower-case hex SHA-256 of `data`.
std::string sha256_hex(std::string_view data);

// Raw 32-byte HMAC-SHA256 of `message` under `key`.
std::string hmac_sha256(std::string_view key, std::string_view message);

// Incremental SHA-256 for data that is read in pieces (a file part).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  // Lower-case hex digest; the object is spent afterwards.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Incremental MD5, for the Content-MD5 that S3 checks a part against.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(const void* data, std::size_t size);
  // The 16 raw bytes; the object is spent afterwards.
  std::string raw_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Standard base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace varnmoor::wire
