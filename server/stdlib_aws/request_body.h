// The body of one request: bytes in memory, or a range of a file that is read
// piece by piece while it is hashed and while it is sent, so an upload never
// holds more than a small buffer of the file in memory. A SendMeter, when
// given, sees (and may pace or stop) every piece as it is sent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace varnmoor {

// Watches the sending of a body: progress, a bandwidth cap, cancellation.
// Called on the sending thread only.
class SendMeter {
 public:
  virtual ~SendMeter() = default;
  // A send of the body begins (again, when an attempt is retried).
  virtual void restart() = 0;
  // The most bytes to hand over in one piece.
  virtual std::size_t piece(std::size_t wanted) = 0;
  // These bytes are handed over now; may wait (a cap) or throw (a stop).
  virtual void sending(std::size_t bytes) = 0;
};

class RequestBody {
 public:
  RequestBody() = default;
  static RequestBody from_bytes(std::string bytes);
  // `length` bytes of `path` from `offset`. Nothing is opened until read.
  static RequestBody from_file(std::filesystem::path path, std::uint64_t offset, std::uint64_t length);

  std::uint64_t size() const;
  // Lower-case hex SHA-256 of the whole body (the file range is read once for it).
  std::string sha256_hex() const;
  // The digests a signed upload with Content-MD5 needs, in one read.
  struct Digests {
    std::string sha256_hex;
    std::string md5_hex;
    std::string md5_base64;
  };
  Digests digests() const;

  // This body, its sends watched by `meter`.
  RequestBody metered(std::shared_ptr<SendMeter> meter) const;

  // Sequential reading of the body from its start; one reader per send.
  class Reader {
   public:
    virtual ~Reader() = default;
    // Fills up to `capacity` bytes, returns how many; 0 at the end. Throws on a
    // file that cannot be read or that ends before the range does.
    virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
  };
  // Reads for sending: through the meter when there is one.
  std::unique_ptr<Reader> open() const;

 private:
  std::unique_ptr<Reader> open_unmetered() const;
  template <class Visit>
  void each_piece(Visit&& visit) const;

  std::string bytes_;
  std::filesystem::path path_;
  std::uint64_t offset_ = 0;
  std::uint64_t length_ = 0;
  bool from_file_ = false;
  std::shared_ptr<SendMeter> meter_;
};

}  // namespace varnmoor
