// One listing of MGN source servers shared by every wait of a backend.
//
// Waits for agents and for replication each need the account's whole listing
// every poll interval. Taken once per interval for all of them, the listing
// requests per interval stay those of one listing however many servers wait.
// A wait passes the time of the listing it saw last and gets one taken after
// it; a listing older than the poll interval is never handed out. One fetch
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

class SourceServerListing {
 public:
  using Clock = std::chrono::steady_clock;
  using Fetch = std::function<std::vector<Json>()>;

  struct Snapshot {
    std::shared_ptr<const std::vector<Json>> items;
    Clock::time_point taken_at;  // when the fetch that produced it started
  };

  explicit SourceServerListing(double max_age_s) : max_age_(std::chrono::duration<double>(max_age_s)) {}

  // A listing whose fetch started after `seen_before` and at most the poll
  // interval ago; runs `fetch` when there is none. A failed fetch fails every
  // caller that waited for it, and the next call fetches again.
  Snapshot get(const Fetch& fetch, Clock::time_point seen_before = Clock::time_point::min());

  // Forgets the cached listing.
  void clear();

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

}  // namespace varnmoor
