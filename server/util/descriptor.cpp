/*
 * Closes a descriptor once and carries read and write calls through to the full count, retrying
 * those a signal interrupted.
 */
#include "util/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace varnmoor {

// A failure is lost here; a writer that must know of it calls close() itself first.
Descriptor::~Descriptor() { close(); }

int Descriptor::close() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  // Cleared even after a failure, as the number may soon belong to another open file.
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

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

int write_fully(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    data.remove_prefix(std::size_t(written));
  }
  return 0;
}

}  // namespace varnmoor
