// One run per project: an exclusive lock on the file a run writes its records to.
//
// The lock is flock(2) on "<destination>.lock" beside the destination, which
// also holds the holder's process id and host name for the refusal text. The
// system drops a flock when its process dies, so a lock file left behind by a
// killed run blocks nobody. Both programs take it before a run sends anything.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace varnmoor {

// Thrown when another process holds the lock: "project is being run by process N on HOST".
class ProjectLocked : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProjectLock {
 public:
  // Takes the lock or throws ProjectLocked; other failures (a folder that
  // cannot hold the lock file) throw std::runtime_error naming the path.
  explicit ProjectLock(const std::filesystem::path& destination);
  // Removes the lock file, then releases the lock.
  ~ProjectLock();

  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The lock file of a destination (beside the file a symbolic link names).
  static std::filesystem::path lock_path_of(const std::filesystem::path& destination);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace varnmoor
