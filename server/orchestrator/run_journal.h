// The run's journal: keeps a project on disk while a run changes its servers.
//
// A live run creates billed resources, so what it learns (ids, tokens, states)
// must not live only in memory. The journal holds the project and a
// destination; workers hand it each new record of their server, and one writer
// thread of its own writes the whole project there by the crash-safe write of
// Save, coalescing the changes: at most once per interval, and at once when a
// worker waits in make_durable.
//
// Threads: record, make_durable, flush and project may be called from any
// thread. The writer is the only thread that writes the file.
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
#include "util/thread_annotations.h"

namespace varnmoor {

struct RunJournalOptions {
  // The longest a change waits for its write when no worker needs it sooner.
  std::chrono::milliseconds interval{1000};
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

  // Writes everything pending now and waits for it; throws as make_durable.
  void flush();

  // The project as last handed in (servers replaced by their newest records).
  MigrationProject project() const;

  // Whole-project writes so far, and the last write error (empty when the
  // latest write succeeded).
  std::uint64_t writes() const;
  std::string last_error() const;

 private:
  void write_loop();
  // The file's text: project_.to_text(), with each server's part serialised
  // again only when it changed since the last write.
  std::string project_text();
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
  std::map<std::string, SourceServer> pending_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, std::uint64_t> last_sequence_of_uid_ GUARDED_BY(mutex_);
  std::uint64_t sequence_ GUARDED_BY(mutex_) = 0;          // of the newest record handed in
  std::uint64_t written_sequence_ GUARDED_BY(mutex_) = 0;  // every record up to it is on disk
  std::uint64_t failed_sequence_ GUARDED_BY(mutex_) = 0;   // the newest sequence a failed write tried
  std::uint64_t writes_ GUARDED_BY(mutex_) = 0;
  std::string last_error_ GUARDED_BY(mutex_);
  bool urgent_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread writer_;
};

}  // namespace varnmoor
