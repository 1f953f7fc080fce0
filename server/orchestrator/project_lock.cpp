#include "orchestrator/project_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace varnmoor {

namespace {

std::string system_error_text(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

std::string this_host() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "this host";
  return name;
}

// The holder's "pid host" line, read with a small bound (the file is outside input).
std::string holder_text(int fd) {
  char buffer[300];
  const ssize_t got = pread(fd, buffer, sizeof buffer - 1, 0);
  if (got <= 0) return "another process";
  std::string_view line(buffer, static_cast<std::size_t>(got));
  line = line.substr(0, line.find('\n'));
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return "another process";
  std::string pid(line.substr(0, space));
  std::string host(line.substr(space + 1));
  const auto printable = [](const std::string& text) {
    for (const unsigned char c : text) {
      if (c < 0x20 || c == 0x7f) return false;
    }
    return !text.empty();
  };
  if (pid.find_first_not_of("0123456789") != std::string::npos || !printable(pid) || !printable(host)) {
    return "another process";
  }
  return "process " + pid + " on " + host;
}

bool same_inode(int fd, const std::filesystem::path& path) {
  struct stat open_file {};
  struct stat named {};
  if (fstat(fd, &open_file) != 0 || stat(path.c_str(), &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

std::filesystem::path ProjectLock::lock_path_of(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::path target = std::filesystem::weakly_canonical(file, ignored);
  if (target.empty()) target = file;
  target += ".lock";
  return target;
}

ProjectLock::ProjectLock(const std::filesystem::path& file) : path_(lock_path_of(file)) {
  while (true) {
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw std::runtime_error(system_error_text("cannot create the run's lock file", path_));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      const std::string holder = error == EWOULDBLOCK ? holder_text(fd) : std::string();
      close(fd);
      if (error == EWOULDBLOCK) {
        throw ProjectLocked("project is being run by " + holder + " (it holds the lock on " + file.string() +
                            "); wait for that run to end");
      }
      errno = error;
      throw std::runtime_error(system_error_text("cannot lock", path_));
    }
    // A holder that was releasing may have removed the file between our open
    // and our flock: the lock is only ours when it is on the file the path names.
    if (!same_inode(fd, path_)) {
      close(fd);
      continue;
    }
    const std::string line = std::to_string(getpid()) + " " + this_host() + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
      const std::string text = system_error_text("cannot write the run's lock file", path_);
      close(fd);
      throw std::runtime_error(text);
    }
    fd_ = fd;
    return;
  }
}

ProjectLock::~ProjectLock() {
  // Removed while still held, so no other run can take a lock on a file that
  // is about to vanish (see the inode check above).
  unlink(path_.c_str());
  close(fd_);
}

ProjectLocks::ProjectLocks(const std::vector<std::filesystem::path>& files) {
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> by_lock;  // lock file, file as named
  for (const auto& file : files) by_lock.emplace_back(ProjectLock::lock_path_of(file), file);
  std::sort(by_lock.begin(), by_lock.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < by_lock.size(); ++i) {
    // A second flock on a file this process has locked already would refuse this very run.
    if (i > 0 && by_lock[i].first == by_lock[i - 1].first) continue;
    locks_.push_back(std::make_unique<ProjectLock>(by_lock[i].second));
  }
}

}  // namespace varnmoor
