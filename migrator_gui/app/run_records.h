// Where a run started from the window keeps its records while it goes: the
// project's file when it was loaded from or saved to one, else an autosave
// file under ~/.varnmoor/autosave/. Holds the project lock for the run's
// length, so the command line and a second window cannot run it at once.
//
// Window thread only; the journal inside is shared with the engine's workers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "models/project.h"
#include "orchestrator/project_lock.h"
#include "orchestrator/run_journal.h"

namespace varnmoor::gui {

class RunRecords {
 public:
  // Takes the lock on `destination` (throws ProjectLocked when another run
  // holds it), then keeps `project` there as the run changes it.
  RunRecords(MigrationProject project, std::filesystem::path destination);
  // Writes what is pending, then releases the lock.
  ~RunRecords();

  const std::shared_ptr<RunJournal>& journal() const { return journal_; }
  const std::filesystem::path& destination() const { return destination_; }

 private:
  std::filesystem::path destination_;
  ProjectLock lock_;
  std::shared_ptr<RunJournal> journal_;  // after the lock: written out before it is released
};

// "~/.varnmoor/autosave/<project name>-<YYYYmmdd-HHMMSS>.json" for a run of an
// unsaved project started at `started_at`; the folder is made (0700) when
// missing. Characters of the name other than letters, digits, '.', '-' and '_'
// become '_', so the name cannot reach outside the folder.
std::filesystem::path autosave_path(const std::string& project_name, double started_at);

// How many of `servers` a run resumes (is_interrupted) and how many are
// already migrated, as a sentence for the start question; empty when none.
std::string resume_summary(std::size_t resuming, std::size_t migrated);

}  // namespace varnmoor::gui
