// The run's journal: keeps a project on disk while a run changes its servers.
//
// A live run creates billed resources, so what it learns (ids, tokens, states)
// must not live only in memory. The journal holds the project and a
// destination; workers hand it each new record of their server, and one writer
// thread of its own brings the changes to disk, coalescing them: at most once
// per interval, and at once when a worker waits in make_durable. A write
// appends the changed records (only those) to "<destination>.journal" and
// syncs it (the format is in models/project_journal.h); the first write, a
// journal grown past a share of the project's size, and the run's end (flush,
// destruction) instead rewrite the whole project by the crash-safe write of
// Save and then remove the journal (a compaction). Every load applies a
// journal it finds, so a kill at any moment loses nothing a barrier waited for.
// A destination that is no regular file (a pipe, a device) is written whole.
//
// Threads: record, make_durable, flush, project and stats may be called from
// any thread. The writer is the only thread that writes either file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "models/project.h"
#include "orchestrator/journal_appender.h"
#include "util/thread_annotations.h"

namespace varnmoor {

struct RunJournalOptions {
  // The longest a change waits for its write when no worker needs it sooner.
  std::chrono::milliseconds interval{1000};
  // A compaction comes when the journal would grow past this share of the
  // project file's size, and never below the floor: a project of a few
  // servers keeps its journal to the run's end. Twelve times: a whole run of
  // the benchmark then writes about nine times the final project (most of it
  // in the journal, where each server's record goes at each of its changes),
  // while a load after a kill reads at most thirteen times the project.
  double compact_share = 12.0;
  std::uint64_t compact_floor_bytes = std::uint64_t{1} << 20;
};

// What the writer has done so far.
struct RunJournalStats {
  std::uint64_t writes = 0;          // appends and compactions
  std::uint64_t compactions = 0;     // whole-project writes
  std::uint64_t project_bytes = 0;   // written to the project file
  std::uint64_t journal_bytes = 0;   // appended to the journal
};

class RunJournal {
 public:
  // Writes nothing yet. Servers of the project are matched to the records
  // handed in by uid; a record of a server not in the project is added to it.
  RunJournal(MigrationProject project, std::filesystem::path destination, RunJournalOptions options = {});
  // Writes what is still pending, then stops the writer.
  ~RunJournal();

  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  const std::filesystem::path& destination() const { return destination_; }

  // The server's newest record; written within one interval.
  void record(const SourceServer& server);

  // Blocks until every record handed in for the server with this uid is on
  // disk (a barrier before a request that creates something). Throws
  // std::runtime_error naming the destination when the write failed.
  void make_durable(const std::string& uid);

  // Writes everything pending and compacts (the project file rewritten whole,
  // the journal removed), and waits for it; throws as make_durable. Nothing
  // to do when no record was handed in.
  void flush();

  // The project as last handed in (servers replaced by their newest records).
  MigrationProject project() const;

  // Writes so far (appends and compactions), and the last write error (empty
  // when the latest write succeeded).
  std::uint64_t writes() const;
  std::string last_error() const;
  RunJournalStats stats() const;

 private:
  void write_loop();
  // The project file's text stamped `updated`: project_.to_text(), with each
  // server's part serialised again only when it changed since the last compaction.
  std::string project_text(double updated);
  // Rewrites the project whole, then removes the journal; returns the bytes written.
  std::uint64_t compact(double updated);
  // Whether the changed records may go to the journal: the project file is
  // still the one the last compaction wrote.
  bool appendable() const;
  // Waits until every record up to `sequence` is on disk; throws when the write
  // that should have carried it failed.
  void wait_written(std::uint64_t sequence) REQUIRES(mutex_);

  const std::filesystem::path destination_;
  const RunJournalOptions options_;

  mutable Mutex mutex_;
  CondVar changed_;  // to the writer: records pending, urgency, stop
  CondVar written_;  // to waiters: a write ended
  // The project as the writer last wrote it; touched by the writer only, and
  // under mutex_ by project().
  MigrationProject project_;
  std::unordered_map<std::string, std::size_t> index_of_uid_;  // into project_.servers
  std::vector<std::string> server_text_;  // each server's part of the file; the writer's own
  std::vector<bool> server_stale_;        // whose part must be serialised again; the writer's own
  JournalAppender appender_;              // the writer's own
  // The project file as the last compaction left it; the writer's own.
  bool compacted_ = false;                // no compaction yet: the next write is one
  bool must_compact_ = false;             // a failed write may have torn the journal
  double base_updated_ = 0.0;             // its "updated" stamp, which journal lines name
  std::uint64_t base_bytes_ = 0;
  unsigned base_mode_ = 0600;
  bool base_regular_ = true;
  std::uint64_t base_device_ = 0, base_inode_ = 0;
  std::int64_t base_mtime_ns_ = 0;
  std::map<std::string, SourceServer> pending_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, std::uint64_t> last_sequence_of_uid_ GUARDED_BY(mutex_);
  std::uint64_t sequence_ GUARDED_BY(mutex_) = 0;          // of the newest record handed in
  std::uint64_t written_sequence_ GUARDED_BY(mutex_) = 0;  // every record up to it is on disk
  std::uint64_t failed_sequence_ GUARDED_BY(mutex_) = 0;   // the newest sequence a failed write tried
  std::uint64_t failures_ GUARDED_BY(mutex_) = 0;
  bool journal_clean_ GUARDED_BY(mutex_) = true;  // nothing appended since the last compaction
  bool finish_requested_ GUARDED_BY(mutex_) = false;
  RunJournalStats stats_ GUARDED_BY(mutex_);
  std::string last_error_ GUARDED_BY(mutex_);
  bool urgent_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread writer_;
};

}  // namespace varnmoor
