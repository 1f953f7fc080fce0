/*
 * Holds the body of a request, either bytes in memory or a range of a file, and reads it through a
 * common Reader interface. Opening a body gives a new reader at its start, so the same body can be
 * hashed first and sent afterwards. A meter, when attached, wraps the reader used for sending but
 * not the one used for hashing.
 */
#include "stdlib_aws/request_body.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "stdlib_aws/digest.h"

namespace varnmoor {

namespace {

// Refers to the body's own bytes, so the body must outlive the reader. At the end n is 0, which
// tells the caller to stop.
class BytesReader : public RequestBody::Reader {
 public:
  explicit BytesReader(const std::string& bytes) : bytes_(bytes) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  const std::string& bytes_;
  std::size_t position_ = 0;
};

// Keeps its own descriptor and position and reads with pread, so readers over different ranges of
// one file do not disturb each other.
class FileRangeReader : public RequestBody::Reader {
 public:
  FileRangeReader(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length)
      : path_(path), position_(offset), end_(offset + length) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      throw std::system_error(errno, std::generic_category(), "cannot open " + path.string() + " for upload");
    }
    ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_SEQUENTIAL);
  }
  ~FileRangeReader() override { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  FileRangeReader(const FileRangeReader&) = delete;
  FileRangeReader& operator=(const FileRangeReader&) = delete;

  std::size_t read(char* buffer, std::size_t capacity) override {
    // Never asks past the end of the range, so bytes the file holds beyond it are not sent.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, end_ - position_));
    if (wanted == 0) return 0;
    ssize_t n;
    do {
      n = ::pread(fd_, buffer, wanted, static_cast<off_t>(position_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + path_.string());
    // The range still has bytes to give, so end of file here means the file shrank. Returning 0
    // would pass for a normal end and cut the body short.
    if (n == 0) throw std::runtime_error(path_.string() + " became shorter while it was being uploaded");
    position_ += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }

 private:
  std::filesystem::path path_;
  std::uint64_t position_;
  std::uint64_t end_;
  int fd_ = -1;
};

class MeteredReader : public RequestBody::Reader {
 public:
  MeteredReader(std::unique_ptr<RequestBody::Reader> inner, SendMeter& meter) : inner_(std::move(inner)), meter_(meter) {
    // A new reader means the body starts again from its first byte, so the meter's position goes
    // back too.
    meter_.restart();
  }
  std::size_t read(char* buffer, std::size_t capacity) override {
    // Asks for at least one byte, even if the meter allows none, because a read of 0 means the end
    // of the body.
    const std::size_t n = inner_->read(buffer, std::max<std::size_t>(1, std::min(capacity, meter_.piece(capacity))));
    // Runs before the bytes reach the caller, so a meter can delay them by waiting or stop the
    // send by throwing.
    if (n > 0) meter_.sending(n);
    return n;
  }

 private:
  std::unique_ptr<RequestBody::Reader> inner_;
  SendMeter& meter_;
};

}  // namespace

RequestBody RequestBody::from_bytes(std::string bytes) {
  RequestBody body;
  body.bytes_ = std::move(bytes);
  return body;
}

RequestBody RequestBody::from_file(std::filesystem::path path, std::uint64_t offset, std::uint64_t length) {
  RequestBody body;
  body.path_ = std::move(path);
  body.offset_ = offset;
  body.length_ = length;
  body.from_file_ = true;
  return body;
}

std::uint64_t RequestBody::size() const { return from_file_ ? length_ : bytes_.size(); }

// Bytes in memory are visited once as a whole, even when empty; a file goes through a buffer of 1
// MiB, so its size does not decide the memory used.
template <class Visit>
void RequestBody::each_piece(Visit&& visit) const {
  if (!from_file_) {
    visit(bytes_.data(), bytes_.size());
    return;
  }
  std::vector<char> buffer(1 << 20);
  // Unmetered, so that hashing is not counted as sending.
  const auto reader = open_unmetered();
  while (const std::size_t n = reader->read(buffer.data(), buffer.size())) visit(buffer.data(), n);
}

std::string RequestBody::sha256_hex() const {
  wire::Sha256 hash;
  each_piece([&](const char* data, std::size_t n) { hash.update(data, n); });
  return hash.hex_digest();
}

RequestBody::Digests RequestBody::digests() const {
  wire::Sha256 sha;
  wire::Md5 md5;
  // Feeds both hashes in one pass, so a file is read once.
  each_piece([&](const char* data, std::size_t n) {
    sha.update(data, n);
    md5.update(data, n);
  });
  const std::string md5_raw = md5.raw_digest();
  return {sha.hex_digest(), wire::to_hex(md5_raw), wire::base64(md5_raw)};
}

// Returns a copy that shares the meter; this body stays without it.
RequestBody RequestBody::metered(std::shared_ptr<SendMeter> meter) const {
  RequestBody body = *this;
  body.meter_ = std::move(meter);
  return body;
}

std::unique_ptr<RequestBody::Reader> RequestBody::open_unmetered() const {
  if (from_file_) return std::make_unique<FileRangeReader>(path_, offset_, length_);
  return std::make_unique<BytesReader>(bytes_);
}

std::unique_ptr<RequestBody::Reader> RequestBody::open() const {
  // The reader keeps a plain reference to the meter, so this body, or another owner of the meter,
  // must outlive it.
  if (meter_) return std::make_unique<MeteredReader>(open_unmetered(), *meter_);
  return open_unmetered();
}

}  // namespace varnmoor
