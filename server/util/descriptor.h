// A POSIX file descriptor that is closed on every way out, and the read and
// write loops that go on after a short count or an interrupted call.
#pragma once

#include <cstddef>
#include <string_view>

namespace varnmoor {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();

  int get() const { return fd_; }
  // Closes now; the system's error number, or 0. Closing twice is harmless.
  int close();

 private:
  int fd_;
};

// Reads up to `size` bytes: the count read (short only at the end of the
// file), or -1 with errno set.
long read_fully(int fd, char* data, std::size_t size);

// Writes every byte: 0, or the system's error number.
int write_fully(int fd, std::string_view data);

}  // namespace varnmoor
