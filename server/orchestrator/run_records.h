// The files of one run: the locks on the project it reads and the file it
// writes, and the journal that keeps its records in that file (and the run
// journal beside it, which the lock covers too) as it goes.
//
// The locks come first, before the project is read, so the run that gets them
// reads the file as the last run left it; the journal comes once the project
// is read (keep). The journal is written out before the locks go.
//
// One thread owns the object; the journal inside is shared with the engine's workers.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "models/project.h"
#include "orchestrator/project_lock.h"
#include "orchestrator/run_journal.h"

namespace varnmoor {

class RunRecords {
 public:
  // Takes the locks of `destination` and of `source` when that is a regular
  // file (a pipe or device read from is no other run's project); throws
  // ProjectLocked when another run holds one.
  explicit RunRecords(std::filesystem::path destination, const std::optional<std::filesystem::path>& source = {});
  // Writes what is pending, then releases the locks.
  ~RunRecords();

  RunRecords(const RunRecords&) = delete;
  RunRecords& operator=(const RunRecords&) = delete;

  // Starts keeping `project` at the destination as the run changes it.
  const std::shared_ptr<RunJournal>& keep(MigrationProject project);

  // Empty until keep.
  const std::shared_ptr<RunJournal>& journal() const { return journal_; }
  const std::filesystem::path& destination() const { return destination_; }

  // Writes everything pending (throws as RunJournal::flush); nothing before keep.
  void flush();

 private:
  std::filesystem::path destination_;
  ProjectLocks locks_;
  std::shared_ptr<RunJournal> journal_;  // after the locks: written out before they are released
};

}  // namespace varnmoor
