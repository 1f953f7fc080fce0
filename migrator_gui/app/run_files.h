// The window's side of a run's files. A run started from the window keeps its
// records in the project's file when it was loaded from or saved to one, else
// in an autosave file under ~/.varnmoor/autosave/; the engine's RunRecords
// holds the lock and the journal there for the run's length.
//
// The window's copy of a project file may be stale: another run (the command
// line's) may have changed the file since the window read it, and running the
// stale copy would create resources a second time. So the file's bytes are
// checked against what the window last read or wrote there, under the lock.
// The file's bytes also vouch for its run journal: a run appends to the
// journal only after its first write has rewritten the file whole.
//
// Window thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "orchestrator/run_records.h"

namespace varnmoor::gui {

// SHA-256 of a project file's bytes, in hex: what the window read or wrote.
std::string content_digest(std::string_view bytes);
// content_digest of the file at `path`; absent when it cannot be read (gone, moved, unreadable).
std::optional<std::string> file_digest(const std::filesystem::path& path);

// Thrown when the project file is not what the window last read or wrote
// there; the message tells the operator to load it again.
class ProjectChangedOnDisk : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ProjectChangedOnDisk when the file at `path` is gone or its digest
// is not `expected_digest` (what the window last read from or wrote there).
void check_unchanged_on_disk(const std::filesystem::path& path, const std::string& expected_digest);

// Writes everything the run's records hold pending (throws as RunJournal::flush)
// and answers the digest of the destination as the run left it, read while the
// lock still keeps every other writer out; empty when it cannot be read.
std::string flush_and_digest(RunRecords& records);

// "~/.varnmoor/autosave/<project name>-<YYYYmmdd-HHMMSS>.json" for a run of an
// unsaved project started at `started_at`; the folder is made (0700) when
// missing. Characters of the name other than letters, digits, '.', '-' and '_'
// become '_', so the name cannot reach outside the folder.
std::filesystem::path autosave_path(const std::string& project_name, double started_at);

// How many of `servers` a run resumes (is_interrupted) and how many are
// already migrated, as a sentence for the start question; empty when none.
std::string resume_summary(std::size_t resuming, std::size_t migrated);

}  // namespace varnmoor::gui
