/*
 * Keeps a run's project on disk while servers go on changing. record puts a copy of the server in
 * pending_ under a rising sequence number; one writer thread takes the whole batch, merges it into
 * project_ and either appends journal lines or rewrites the project file and removes the journal.
 * Callers that need the disk wait for written_sequence_ to reach their number, or get an exception
 * when an attempt fails. mutex_ guards the shared state, and the writer lets go of it during file
 * work.
 */
#include "orchestrator/run_journal.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "models/project_journal.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/json.h"

namespace varnmoor {

RunJournal::RunJournal(MigrationProject project, std::filesystem::path destination, RunJournalOptions options)
    : destination_(std::move(destination)),
      options_(options),
      project_(std::move(project)),
      appender_(journal_path_of(destination_)) {
  // The index and the text caches must be in place before the thread starts, so it starts last.
  // Every server begins stale, so the first full write renders them all.
  for (std::size_t i = 0; i < project_.servers.size(); ++i) index_of_uid_.emplace(project_.servers[i].uid(), i);
  server_text_.resize(project_.servers.size());
  server_stale_.assign(project_.servers.size(), true);
  writer_ = std::thread([this] { write_loop(); });
}

RunJournal::~RunJournal() {
  {
    MutexLock lock(mutex_);
    // Set under the lock, so the writer cannot miss it between testing its condition and going to
    // sleep. The join waits for the last write to end.
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void RunJournal::record(const SourceServer& server) {
  SourceServer copy = server;  // copied before the lock: workers hold it only to hand over
  std::string uid = copy.uid();
  {
    MutexLock lock(mutex_);
    ++sequence_;
    // Only the newest copy per server is kept: records 5, 6 and 7 of one server before a write
    // leave one pending entry, and make_durable then waits for 7.
    last_sequence_of_uid_[uid] = sequence_;
    pending_.insert_or_assign(std::move(uid), std::move(copy));
  }
  changed_.notify_one();
}

void RunJournal::make_durable(const std::string& uid) {
  MutexLock lock(mutex_);
  const auto found = last_sequence_of_uid_.find(uid);
  if (found != last_sequence_of_uid_.end()) wait_written(found->second);
}

void RunJournal::flush() {
  MutexLock lock(mutex_);
  const std::uint64_t target = sequence_;
  const auto done = [&]() REQUIRES(mutex_) { return written_sequence_ >= target && journal_clean_; };
  if (done()) return;
  finish_requested_ = true;
  urgent_ = true;
  changed_.notify_one();
  // Failures are counted here, not compared by sequence, because an earlier attempt may already
  // have failed at this number; flush waits for a fresh attempt to end.
  const std::uint64_t failures_before = failures_;
  while (!done() && failures_ == failures_before) written_.wait(mutex_);
  if (!done()) {
    throw std::runtime_error("the run's records could not be saved to " + destination_.string() + " (" +
                             last_error_ + "); nothing more is created until they can be");
  }
}

void RunJournal::wait_written(std::uint64_t sequence) {
  if (written_sequence_ >= sequence) return;
  // Cuts short the writer's gathering interval. If this number has already failed, the loop below
  // does not wait: the caller gets the last error at once, while the writer is woken to try again.
  urgent_ = true;
  changed_.notify_one();
  while (written_sequence_ < sequence && failed_sequence_ < sequence) written_.wait(mutex_);
  if (written_sequence_ < sequence) {
    throw std::runtime_error("the run's records could not be saved to " + destination_.string() + " (" +
                             last_error_ + "); nothing more is created until they can be");
  }
}

MigrationProject RunJournal::project() const {
  MutexLock lock(mutex_);
  // Pending copies are laid over project_, so a caller sees records the writer has not taken up
  // yet.
  MigrationProject current = project_;
  for (const auto& [uid, server] : pending_) {
    if (auto found = index_of_uid_.find(uid); found != index_of_uid_.end()) {
      current.servers[found->second] = server;
    } else {
      current.servers.push_back(server);
    }
  }
  return current;
}

std::uint64_t RunJournal::writes() const {
  MutexLock lock(mutex_);
  return stats_.writes;
}

RunJournalStats RunJournal::stats() const {
  MutexLock lock(mutex_);
  return stats_;
}

std::string RunJournal::last_error() const {
  MutexLock lock(mutex_);
  return last_error_;
}

// Renders only the servers changed since their cached text was made, and splices the texts into an
// outline rendered with no servers. With 500 servers and 3 changed, three are rendered anew and
// 497 cached texts are copied.
std::string RunJournal::project_text(double updated) {
  // The servers sit two levels deep in the file.
  std::size_t length = 0;
  for (std::size_t i = 0; i < project_.servers.size(); ++i) {
    if (server_stale_[i]) {
      server_text_[i].clear();
      project_.servers[i].append_text(server_text_[i], 2);
      server_stale_[i] = false;
    }
    length += server_text_[i].size() + 6;
  }
  MigrationProject frame;  // everything but the servers
  frame.name = project_.name;
  frame.mode = project_.mode;
  frame.updated = updated;
  frame.target = project_.target;
  frame.run_id = project_.run_id;
  frame.unknown_keys = project_.unknown_keys;
  const std::string outline = frame.to_text();
  static const std::string EMPTY_SERVERS_TEXT = "\n  \"servers\": []";
  const std::size_t at = outline.find(EMPTY_SERVERS_TEXT);
  if (at == std::string::npos || project_.servers.empty()) {
    MigrationProject whole = project_;
    whole.updated = updated;
    return whole.to_text();
  }
  std::string text;
  text.reserve(outline.size() + length);
  text.append(outline, 0, at);
  text += "\n  \"servers\": [";
  for (std::size_t i = 0; i < server_text_.size(); ++i) {
    text += i == 0 ? "\n    " : ",\n    ";
    text += server_text_[i];
  }
  text += "\n  ]";
  text.append(outline, at + EMPTY_SERVERS_TEXT.size(), std::string::npos);
  return text;
}

// Lines may only follow a project file this object wrote itself and still recognises by device,
// inode and modification time.
bool RunJournal::appendable() const {
  if (!compacted_ || must_compact_ || !base_regular_) return false;
  struct stat now {};
  if (::stat(destination_.c_str(), &now) != 0) return false;
  // Another writer (a window's Save) replaced the file: the journal's lines
  // would name a stamp it no longer has.
  return static_cast<std::uint64_t>(now.st_dev) == base_device_ && static_cast<std::uint64_t>(now.st_ino) == base_inode_ &&
         std::int64_t(now.st_mtim.tv_sec) * 1'000'000'000 + now.st_mtim.tv_nsec == base_mtime_ns_;
}

std::uint64_t RunJournal::compact(double updated) {
  const std::string text = project_text(updated);
  write_file_atomic(destination_, text);
  struct stat written {};
  if (::stat(destination_.c_str(), &written) != 0) {
    throw std::runtime_error("cannot read the status of " + destination_.string() + " after writing it");
  }
  base_regular_ = S_ISREG(written.st_mode);
  // Only now, with every record in the project file on disk: a kill before
  // leaves lines of the old stamp, which a load skips.
  if (base_regular_) appender_.remove();
  // These fields change only after the write and the status read have succeeded, since appendable
  // and the journal's size limit take them as describing the file on disk.
  compacted_ = true;
  must_compact_ = false;
  base_updated_ = updated;
  base_bytes_ = text.size();
  base_mode_ = written.st_mode & 0777;
  base_device_ = static_cast<std::uint64_t>(written.st_dev);
  base_inode_ = static_cast<std::uint64_t>(written.st_ino);
  base_mtime_ns_ = std::int64_t(written.st_mtim.tv_sec) * 1'000'000'000 + written.st_mtim.tv_nsec;
  return text.size();
}

void RunJournal::write_loop() {
  pthread_setname_np(pthread_self(), "run-journal");  // for diagnostics and the benchmark
  using Clock = std::chrono::steady_clock;
  MutexLock lock(mutex_);
  Clock::time_point last_write = Clock::now();
  bool unwritten = false;  // project_ holds changes a failed write did not bring to disk
  while (true) {
    while (!stopping_ && !urgent_ && !unwritten && !finish_requested_ && pending_.empty()) changed_.wait(mutex_);
    // Changes nobody waits for gather until the interval since the last write is over.
    const Clock::time_point gathered = last_write + options_.interval;
    while (!stopping_ && !urgent_ && changed_.wait_until(mutex_, gathered) != std::cv_status::timeout) {
    }
    // The run's end leaves no journal: it is folded into the project.
    const bool finishing = finish_requested_ || stopping_;
    // Nothing to write: a wake-up that needs no work, or a finish with the journal already folded
    // in. Clearing the flags lets the loop sleep again.
    if (pending_.empty() && !unwritten && (!finishing || journal_clean_)) {
      urgent_ = false;
      finish_requested_ = false;
      written_.notify_all();
      if (stopping_) return;
      continue;
    }
    std::vector<std::size_t> changed;
    changed.reserve(pending_.size());
    for (auto& [uid, server] : pending_) {
      if (auto found = index_of_uid_.find(uid); found != index_of_uid_.end()) {
        project_.servers[found->second] = std::move(server);
        server_stale_[found->second] = true;
        changed.push_back(found->second);
      } else {
        changed.push_back(project_.servers.size());
        index_of_uid_.emplace(uid, project_.servers.size());
        project_.servers.push_back(std::move(server));
        server_text_.emplace_back();
        server_stale_.push_back(true);
      }
    }
    pending_.clear();
    // pending_ was emptied under this same lock, so a successful write covers each number up to
    // this one.
    const std::uint64_t carried = sequence_;
    urgent_ = false;
    finish_requested_ = false;
    // Strictly later than the stamp before, so no line of an older journal can name it.
    const double stamp = std::max(now_epoch(), std::nextafter(project_.updated, HUGE_VAL));

    // Only this thread changes project_, and only under the lock: reading it
    // here while others read it too is safe.
    lock.unlock();
    std::string error;
    bool compacted = false;
    std::uint64_t project_bytes = 0;
    std::uint64_t journal_bytes = 0;
    try {
      std::string lines;
      if (!finishing && appendable()) {
        for (const std::size_t index : changed) lines += journal_line(project_.servers[index], base_updated_);
      }
      const double limit = std::max(static_cast<double>(options_.compact_floor_bytes),
                                    options_.compact_share * static_cast<double>(base_bytes_));
      // No lines means finishing, a base that cannot be appended to, or a retry with nothing new;
      // each needs a full rewrite. With a floor of 1000, a share of 0.5 and a base of 4000 bytes
      // the limit is 2000: 1900 journal bytes plus 100 new ones are appended, plus 101 they cause
      // a rewrite.
      if (lines.empty() || static_cast<double>(appender_.size() + lines.size()) > limit) {
        project_bytes = compact(stamp);
        compacted = true;
      } else {
        journal_bytes = lines.size();
        appender_.append(lines, base_mode_);
      }
    } catch (const std::exception& failure) {
      error = failure.what();
      must_compact_ = true;  // an append may have torn the journal's last line
    }
    lock.lock();

    last_write = Clock::now();
    // An append leaves the stamp alone, because its lines name the stamp of the base they follow.
    if (compacted) project_.updated = stamp;
    stats_.project_bytes += project_bytes;
    stats_.journal_bytes += journal_bytes;
    if (error.empty()) {
      written_sequence_ = carried;
      last_error_.clear();
      unwritten = false;
      ++stats_.writes;
      if (compacted) ++stats_.compactions;
      // An append leaves lines behind, so flush and shutdown still ask for a compaction.
      journal_clean_ = compacted;
    } else {
      // With carried at 12, a make_durable waiting for 10 stops and throws, while one waiting for
      // 14 sleeps on until a later attempt.
      failed_sequence_ = carried;
      ++failures_;
      last_error_ = error;
      unwritten = true;
    }
    written_.notify_all();
    // A failing destination is tried once more at the end, not forever.
    if (stopping_ && ((pending_.empty() && journal_clean_) || !error.empty())) return;
  }
}

}  // namespace varnmoor
