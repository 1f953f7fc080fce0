// One run per project: an exclusive lock on each project file a run reads or
// writes its records to.
//
// The lock is flock(2) on "<file>.lock" beside the file, which also holds the
// holder's process id and host name for the refusal text. The system drops a
// flock when its process dies, so a lock file left behind by a killed run
// blocks nobody. Both programs take it before a run reads its project, so the
// run that gets it sees the file as the previous run left it. The lock of a
// project also covers its run journal ("<file>.journal"): only the holder
// appends to it, compacts it or removes it.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnmoor {

// Thrown when another process holds the lock: "project is being run by process
// N on HOST (it holds the lock on FILE); ...".
class ProjectLocked : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProjectLock {
 public:
  // Takes the lock of `file` or throws ProjectLocked; other failures (a
  // folder that cannot hold the lock file) throw std::runtime_error naming the path.
  explicit ProjectLock(const std::filesystem::path& file);
  // Removes the lock file, then releases the lock.
  ~ProjectLock();

  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The lock file of a project file (beside the file a symbolic link names).
  static std::filesystem::path lock_path_of(const std::filesystem::path& file);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// The locks of one run on all the files it works on (the project it reads and
// the file it writes), each file once: names that resolve to one path (through
// symbolic links, "." or "..") count once. They are taken in
// the order of their lock files' paths, so two runs sharing files reach for the
// same one first and one of them gets every lock, rather than each getting one
// and both being refused. A refusal releases the locks already taken.
class ProjectLocks {
 public:
  explicit ProjectLocks(const std::vector<std::filesystem::path>& files);

 private:
  std::vector<std::unique_ptr<ProjectLock>> locks_;
};

}  // namespace varnmoor
