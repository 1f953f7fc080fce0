#include "util/file_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/huge_pages.h"

namespace varnmoor {

namespace {

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `size` bytes; the count read, or -1 on an error.
long read_fully(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += std::size_t(got);
  }
  return long(done);
}

}  // namespace

std::optional<FileBuffer> FileBuffer::read(const std::filesystem::path& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
    return std::nullopt;
  }
  const auto size = std::size_t(status.st_size);
  auto data = std::make_unique_for_overwrite<char[]>(size);
  advise_huge_pages(data.get(), size);
  char probe = 0;  // one byte past the size seen: the file must end there
  if (read_fully(file.get(), data.get(), size) != long(size) || read_fully(file.get(), &probe, 1) != 0) {
    return std::nullopt;
  }
  return FileBuffer(std::move(data), size);
}

}  // namespace varnmoor
