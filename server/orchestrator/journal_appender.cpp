/*
 * Keeps one descriptor open across appends; a negative `fd_` means the next append starts the
 * file: open, set permissions, write, sync the data, then sync the folder. Removal closes the
 * descriptor first, which brings the object back to that starting state.
 */
#include "orchestrator/journal_appender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "util/descriptor.h"

namespace varnmoor {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

void sync_folder_of(const std::filesystem::path& file, const std::filesystem::path& shown) {
  const std::filesystem::path folder = file.parent_path();
  // A created or removed name outlasts a crash only once its folder is synced. A bare file name
  // has an empty parent, hence the current folder.
  const Descriptor directory(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0 || ::fsync(directory.get()) != 0) fail("cannot sync the folder of", shown, errno);
}

}  // namespace

JournalAppender::~JournalAppender() { close_file(); }

void JournalAppender::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void JournalAppender::append(std::string_view lines, unsigned mode) {
  const bool starting = fd_ < 0;
  if (starting) {
    // Truncated: whatever a name left here predates the compaction that must come first.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) fail("cannot create", path_, errno);
    size_ = 0;
    // The umask can narrow the mode given to open, so the exact bits are set here.
    if (::fchmod(fd_, mode) != 0) {
      // Saved before closing, which may overwrite errno.
      const int error = errno;
      close_file();
      fail("cannot set permissions of", path_, error);
    }
  }
  // The size counts what was tried: after a failure it only decides a compaction sooner.
  size_ += lines.size();
  if (const int error = write_fully(fd_, lines)) fail("cannot append to", path_, error);
  if (::fdatasync(fd_) != 0) fail("cannot sync", path_, errno);
  if (starting) sync_folder_of(path_, path_);
}

void JournalAppender::remove() {
  close_file();
  size_ = 0;
  if (::unlink(path_.c_str()) != 0) {
    // A journal that was never started counts as removed.
    if (errno == ENOENT) return;
    fail("cannot remove", path_, errno);
  }
  sync_folder_of(path_, path_);
}

}  // namespace varnmoor
