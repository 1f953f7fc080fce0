#include "orchestrator/run_journal.h"

#include <pthread.h>

#include <stdexcept>

#include "util/clock.h"
#include "util/file_io.h"
#include "util/json.h"

namespace varnmoor {

RunJournal::RunJournal(MigrationProject project, std::filesystem::path destination, RunJournalOptions options)
    : destination_(std::move(destination)), options_(options), project_(std::move(project)) {
  for (std::size_t i = 0; i < project_.servers.size(); ++i) index_of_uid_.emplace(project_.servers[i].uid(), i);
  server_text_.resize(project_.servers.size());
  server_stale_.assign(project_.servers.size(), true);
  writer_ = std::thread([this] { write_loop(); });
}

RunJournal::~RunJournal() {
  {
    MutexLock lock(mutex_);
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
  wait_written(sequence_);
}

void RunJournal::wait_written(std::uint64_t sequence) {
  if (written_sequence_ >= sequence) return;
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
  return writes_;
}

std::string RunJournal::last_error() const {
  MutexLock lock(mutex_);
  return last_error_;
}

std::string RunJournal::project_text() {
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
  frame.updated = project_.updated;
  frame.target = project_.target;
  frame.run_id = project_.run_id;
  frame.unknown_keys = project_.unknown_keys;
  const std::string outline = frame.to_text();
  static const std::string EMPTY_SERVERS_TEXT = "\n  \"servers\": []";
  const std::size_t at = outline.find(EMPTY_SERVERS_TEXT);
  if (at == std::string::npos || project_.servers.empty()) return project_.to_text();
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

void RunJournal::write_loop() {
  pthread_setname_np(pthread_self(), "run-journal");  // for diagnostics and the benchmark
  using Clock = std::chrono::steady_clock;
  MutexLock lock(mutex_);
  Clock::time_point last_write = Clock::now();
  bool unwritten = false;  // project_ holds changes a failed write did not bring to disk
  while (true) {
    while (!stopping_ && !urgent_ && !unwritten && pending_.empty()) changed_.wait(mutex_);
    // Changes nobody waits for gather until the interval since the last write is over.
    const Clock::time_point gathered = last_write + options_.interval;
    while (!stopping_ && !urgent_ && changed_.wait_until(mutex_, gathered) != std::cv_status::timeout) {
    }
    if (pending_.empty() && !unwritten) {
      urgent_ = false;
      if (stopping_) return;
      continue;
    }
    for (auto& [uid, server] : pending_) {
      if (auto found = index_of_uid_.find(uid); found != index_of_uid_.end()) {
        project_.servers[found->second] = std::move(server);
        server_stale_[found->second] = true;
      } else {
        index_of_uid_.emplace(uid, project_.servers.size());
        project_.servers.push_back(std::move(server));
        server_text_.emplace_back();
        server_stale_.push_back(true);
      }
    }
    pending_.clear();
    const std::uint64_t carried = sequence_;
    urgent_ = false;
    project_.updated = now_epoch();

    // Only this thread changes project_, and only under the lock: reading it
    // here while others read it too is safe.
    lock.unlock();
    std::string error;
    try {
      write_file_atomic(destination_, project_text());
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    lock.lock();

    last_write = Clock::now();
    if (error.empty()) {
      written_sequence_ = carried;
      last_error_.clear();
      unwritten = false;
      ++writes_;
    } else {
      failed_sequence_ = carried;
      last_error_ = error;
      unwritten = true;
    }
    written_.notify_all();
    // A failing destination is tried once more at the end, not forever.
    if (stopping_ && (pending_.empty() || !error.empty())) return;
  }
}

}  // namespace varnmoor
