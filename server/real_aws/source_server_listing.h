// One read of MGN source servers shared by every wait of a backend.
//
// Waits for agents and for replication each need a look at their source
// servers every poll interval. Taken once per interval for all of them, the
// requests per interval stay those of one read however many servers wait.
// A wait passes the time of the read it saw last and gets one taken after
// it; a read older than the poll interval is never handed out. One fetch
// runs at a time: callers arriving during it wait for its result (or failure).
//
// Threads: any thread may call get(); the fetch runs on the caller that started it.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "util/json.h"
#include "util/thread_annotations.h"

namespace varnmoor {

namespace shared_read {
// Throws the failure of a shared fetch as the caller's own copy (see the .cpp).
[[noreturn]] void throw_own_copy(const std::exception_ptr& failure);
}  // namespace shared_read

template <class Value>
class SharedRead {
 public:
  using Clock = std::chrono::steady_clock;
  using Fetch = std::function<Value()>;

  struct Snapshot {
    std::shared_ptr<const Value> items;
    Clock::time_point taken_at;  // when the fetch that produced it started
  };

  explicit SharedRead(double max_age_s) : max_age_(std::chrono::duration<double>(max_age_s)) {}

  // A read whose fetch started after `seen_before` and at most the poll
  // interval ago; runs `fetch` when there is none. A failed fetch fails every
  // caller that waited for it, and the next call fetches again.
  Snapshot get(const Fetch& fetch, Clock::time_point seen_before = Clock::time_point::min());

  // The newest read, however old; empty before the first.
  Snapshot latest() {
    MutexLock lock(mutex_);
    return cached_;
  }

  // Forgets the cached read.
  void clear() {
    MutexLock lock(mutex_);
    cached_ = Snapshot{};
  }

 private:
  std::chrono::duration<double> max_age_;
  Mutex mutex_;
  CondVar fetched_;
  Snapshot cached_ GUARDED_BY(mutex_);
  bool fetching_ GUARDED_BY(mutex_) = false;
  Clock::time_point fetch_started_ GUARDED_BY(mutex_){};
  std::uint64_t generation_ GUARDED_BY(mutex_) = 0;   // counts finished fetches
  std::exception_ptr last_failure_ GUARDED_BY(mutex_);  // of the fetch of `generation_`
};

// The account's whole listing, as one shared read.
using SourceServerListing = SharedRead<std::vector<Json>>;

template <class Value>
typename SharedRead<Value>::Snapshot SharedRead<Value>::get(const Fetch& fetch, Clock::time_point seen_before) {
  MutexLock lock(mutex_);
  while (true) {
    const auto now = Clock::now();
    if (cached_.items && cached_.taken_at > seen_before && now - cached_.taken_at < max_age_) return cached_;

    if (fetching_) {
      // Join the fetch in flight when it started after the caller's last
      // read; otherwise wait for it to end and look again.
      const bool joins = fetch_started_ > seen_before;
      const std::uint64_t awaited = generation_ + 1;
      while (generation_ < awaited) fetched_.wait(mutex_);
      if (joins && generation_ == awaited) {
        if (last_failure_) shared_read::throw_own_copy(last_failure_);
        if (cached_.items) return cached_;
      }
      continue;  // a later fetch ended meanwhile, or the read was cleared: look again
    }

    fetching_ = true;
    fetch_started_ = now;
    lock.unlock();
    std::shared_ptr<const Value> items;
    std::exception_ptr failure;
    try {
      items = std::make_shared<const Value>(fetch());
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (!failure) cached_ = Snapshot{items, now};
    last_failure_ = failure;
    fetching_ = false;
    ++generation_;
    fetched_.notify_all();
    if (failure) shared_read::throw_own_copy(failure);
    return cached_;
  }
}

}  // namespace varnmoor
