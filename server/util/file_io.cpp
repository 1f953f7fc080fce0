#include "util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "util/huge_pages.h"
#include "util/random.h"

namespace varnmoor {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open", path, errno);
  // A regular file is read straight into a buffer of its size: one copy, and
  // fresh memory touched once (large inventories and projects are tens of MB).
  std::error_code size_error;
  const auto size = std::filesystem::is_regular_file(path, size_error) ? std::filesystem::file_size(path, size_error)
                                                                       : 0;
  std::string content;
  if (!size_error && size > 0) {
    content.resize(size);
    advise_huge_pages(content.data(), content.size());
    in.read(content.data(), std::streamsize(size));
    content.resize(std::size_t(in.gcount()));
    if (in.bad()) fail("cannot read", path, errno);
    if (in.gcount() < std::streamsize(size)) return content;  // shrank meanwhile
    in.clear();
  }
  std::ostringstream rest;  // anything beyond the size seen (or a file of unknown size)
  rest << in.rdbuf();
  if (in.bad()) fail("cannot read", path, errno);
  content += std::move(rest).str();
  return content;
}

void write_file_atomic(const std::filesystem::path& path, std::string_view content, std::optional<unsigned> mode) {
  std::filesystem::path temporary = path;
  temporary += ".tmp-" + uuid4_hex().substr(0, 8);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0644));
  if (fd < 0) fail("cannot write", path, errno);
  auto give_up = [&](const char* what) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    fail(what, path, error);
  };
  // The creation mode is filtered by the umask; set the exact bits before writing.
  if (mode && ::fchmod(fd, *mode) != 0) give_up("cannot set permissions of");
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      give_up("cannot write");
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(fd) != 0) give_up("cannot flush");
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail("cannot write", path, error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail("cannot replace", path, error);
  }
}

}  // namespace varnmoor
