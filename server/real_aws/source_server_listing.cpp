#include "real_aws/source_server_listing.h"

#include "provider/aws_error.h"

namespace varnmoor {

namespace {

// Throws the failure of a shared fetch. An AWSError (every failed listing is
// one) becomes a copy of the caller's own, so callers never share an error
// object across threads and the shared one is touched only under the lock the
// caller holds here; any other failure is rethrown as it is.
[[noreturn]] void throw_own_copy(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AWSError& error) {
    throw AWSError(error.what(), error.code());
  }
}

}  // namespace

SourceServerListing::Snapshot SourceServerListing::get(const Fetch& fetch, Clock::time_point seen_before) {
  MutexLock lock(mutex_);
  while (true) {
    const auto now = Clock::now();
    if (cached_.items && cached_.taken_at > seen_before && now - cached_.taken_at < max_age_) return cached_;

    if (fetching_) {
      // Join the fetch in flight when it started after the caller's last
      // listing; otherwise wait for it to end and look again.
      const bool joins = fetch_started_ > seen_before;
      const std::uint64_t awaited = generation_ + 1;
      while (generation_ < awaited) fetched_.wait(mutex_);
      if (joins && generation_ == awaited) {
        if (last_failure_) throw_own_copy(last_failure_);
        if (cached_.items) return cached_;
      }
      continue;  // a later fetch ended meanwhile, or the listing was cleared: look again
    }

    fetching_ = true;
    fetch_started_ = now;
    lock.unlock();
    std::shared_ptr<const std::vector<Json>> items;
    std::exception_ptr failure;
    try {
      items = std::make_shared<const std::vector<Json>>(fetch());
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (!failure) cached_ = Snapshot{items, now};
    last_failure_ = failure;
    fetching_ = false;
    ++generation_;
    fetched_.notify_all();
    if (failure) throw_own_copy(failure);
    return cached_;
  }
}

void SourceServerListing::clear() {
  MutexLock lock(mutex_);
  cached_ = Snapshot{};
}

}  // namespace varnmoor
