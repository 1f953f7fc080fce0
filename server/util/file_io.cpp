#include "util/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "util/descriptor.h"
#include "util/huge_pages.h"
#include "util/random.h"

namespace varnmoor {

namespace {

namespace fs = std::filesystem;

constexpr int MAX_LINK_HOPS = 40;  // as the kernel allows before ELOOP

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

// Where a write lands.
struct WriteTarget {
  fs::path path;            // the file itself, symbolic links followed
  bool through = false;     // a device, pipe, socket or terminal: written straight through
  bool replaces = false;    // an existing regular file, whose status follows
  struct stat status {};
};

// A path that names nothing yet, with any dangling links followed to the name
// they give: the file is made there and the links keep pointing at it.
fs::path follow_dangling_links(fs::path path) {
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0) fail("cannot write", path, errno);
    if (std::size_t(length) >= sizeof target) fail("cannot write", path, ENAMETOOLONG);
    const fs::path next(std::string(target, std::size_t(length)));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  fail("cannot write", path, ELOOP);
}

WriteTarget resolve_target(const fs::path& path) {
  WriteTarget target;
  if (::stat(path.c_str(), &target.status) != 0) {
    if (errno != ENOENT) fail("cannot write", path, errno);
    target.path = follow_dangling_links(path);
    return target;
  }
  const mode_t type = target.status.st_mode;
  if (S_ISDIR(type)) fail("cannot write", path, EISDIR);
  if (!S_ISREG(type)) {
    target.path = path;
    target.through = true;
    return target;
  }
  // No write bit at all counts even for root, who may write anyway: a file
  // made read-only says "do not change me".
  const bool no_write_bit = (type & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (no_write_bit || ::access(path.c_str(), W_OK) != 0) {
    if (no_write_bit || errno == EACCES) {
      throw std::runtime_error("cannot write " + path.string() +
                               ": the file is read-only; make it writable or choose another file");
    }
    fail("cannot write", path, errno);
  }
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) fail("cannot write", path, errno);
  target.path = real;
  std::free(real);
  target.replaces = true;
  return target;
}

// A new file beside `target`, removed again unless kept.
class TemporaryFile {
 public:
  TemporaryFile(const fs::path& target, unsigned mode) : target_(target), path_(target) {
    path_ += ".tmp-" + uuid4_hex().substr(0, 8);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ < 0) fail("cannot write", target_, errno);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }

  const fs::path& path() const { return path_; }
  int fd() const { return fd_; }

  // The content, flushed to disk; the file is closed afterwards.
  void fill(std::string_view content) {
    if (const int error = write_fully(fd_, content)) fail("cannot write", target_, error);
    if (::fsync(fd_) != 0) fail("cannot flush", target_, errno);
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) fail("cannot write", target_, errno);
  }
  void keep() { kept_ = true; }

 private:
  fs::path target_;
  fs::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// Flushes a rename or link in `folder` to disk; a failure only costs durability.
void sync_folder(const fs::path& folder) {
  const Descriptor directory(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
}

void write_through(const fs::path& path, std::string_view content) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) fail("cannot write", path, errno);
  if (const int error = write_fully(file.get(), content)) fail("cannot write", path, error);
  if (const int error = file.close()) fail("cannot write", path, error);
}

void replace_regular(const WriteTarget& target, std::string_view content, std::optional<unsigned> mode) {
  const unsigned bits = mode ? *mode : target.replaces ? unsigned(target.status.st_mode & 07777) : 0666u;
  TemporaryFile temporary(target.path, bits);
  if (target.replaces) {
    // Keep the owner where the system lets us (root rewriting a user's file);
    // before the mode, since a change of owner clears set-id bits.
    if (target.status.st_uid != ::geteuid() || target.status.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(temporary.fd(), target.status.st_uid, target.status.st_gid);
    }
  }
  // The creation mode passes through the umask; the bits asked for or kept are exact.
  if ((mode || target.replaces) && ::fchmod(temporary.fd(), bits) != 0) {
    fail("cannot set permissions of", target.path, errno);
  }
  temporary.fill(content);
  if (::rename(temporary.path().c_str(), target.path.c_str()) != 0) fail("cannot replace", target.path, errno);
  temporary.keep();
  sync_folder(target.path.parent_path());
}

}  // namespace

std::string read_file(const fs::path& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) fail("cannot open", path, errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) fail("cannot read", path, errno);
  if (S_ISDIR(status.st_mode)) fail("cannot read", path, EISDIR);
  // A regular file is read straight into a buffer of its size: one copy, and
  // fresh memory touched once (large inventories and projects are tens of MB).
  const std::size_t expected = S_ISREG(status.st_mode) && status.st_size > 0 ? std::size_t(status.st_size) : 0;
  std::string content(expected, '\0');
  advise_huge_pages(content.data(), content.size());
  const long got = read_fully(file.get(), content.data(), expected);
  if (got < 0) fail("cannot read", path, errno);
  content.resize(std::size_t(got));
  if (std::size_t(got) < expected) return content;  // shrank meanwhile
  // Anything beyond the size seen (a growing file, a pipe, a device, /proc).
  char chunk[64 * 1024];
  while (true) {
    const long more = read_fully(file.get(), chunk, sizeof chunk);
    if (more < 0) fail("cannot read", path, errno);
    content.append(chunk, std::size_t(more));
    if (std::size_t(more) < sizeof chunk) return content;
  }
}

void write_file_atomic(const fs::path& path, std::string_view content, std::optional<unsigned> mode) {
  const WriteTarget target = resolve_target(path);
  if (target.through) {
    write_through(target.path, content);
  } else {
    replace_regular(target, content, mode);
  }
}

void check_writable(const fs::path& path) {
  const WriteTarget target = resolve_target(path);
  if (target.through) {
    if (::access(target.path.c_str(), W_OK) != 0) fail("cannot write", target.path, errno);
    return;
  }
  const TemporaryFile probe(target.path, 0600);  // the folder takes new files; removed at once
}

bool create_file_exclusive(const fs::path& path, std::string_view content, unsigned mode) {
  TemporaryFile temporary(path, mode);
  if (::fchmod(temporary.fd(), mode) != 0) fail("cannot set permissions of", path, errno);
  temporary.fill(content);
  // link() never replaces: exactly one of several racing creators succeeds.
  if (::link(temporary.path().c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) return false;
    fail("cannot create", path, errno);
  }
  sync_folder(path.parent_path());
  return true;  // the temporary name goes; the file stays under `path`
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return S_ISREG(first.st_mode) && S_ISREG(second.st_mode) && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace varnmoor
