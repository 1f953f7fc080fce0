// The body of one request: bytes in memory, or a range of a file that is read
// piece by piece while it is hashed and while it is sent, so an upload never
// holds more than a small buffer of the file in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace varnmoor {

class RequestBody {
 public:
  RequestBody() = default;
  static RequestBody from_bytes(std::string bytes);
  // `length` bytes of `path` from `offset`. Nothing is opened until read.
  static RequestBody from_file(std::filesystem::path path, std::uint64_t offset, std::uint64_t length);

  std::uint64_t size() const;
  // Lower-case hex SHA-256 of the whole body (the file range is read once for it).
  std::string sha256_hex() const;

  // Sequential reading of the body from its start; one reader per send.
  class Reader {
   public:
    virtual ~Reader() = default;
    // Fills up to `capacity` bytes, returns how many; 0 at the end. Throws on a
    // file that cannot be read or that ends before the range does.
    virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
  };
  std::unique_ptr<Reader> open() const;

 private:
  std::string bytes_;
  std::filesystem::path path_;
  std::uint64_t offset_ = 0;
  std::uint64_t length_ = 0;
  bool from_file_ = false;
};

}  // namespace varnmoor
