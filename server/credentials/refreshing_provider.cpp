/*
 * Hands out held keys under one mutex and releases it while the fetch function runs, so a slow
 * fetch does not block callers whose keys still serve. in_flight_ marks the single fetching
 * thread, and fetched_ wakes those waiting for it to finish.
 */
#include "credentials/refreshing_provider.h"

namespace varnmoor::credentials {

RefreshingProvider::RefreshingProvider(Fetch fetch, std::function<Clock::time_point()> clock)
    : fetch_(std::move(fetch)), clock_(std::move(clock)) {}

bool RefreshingProvider::due(const Held& held, Clock::time_point now) const {
  if (!held.keys.expiration) return false;
  const auto lifetime = *held.keys.expiration - held.fetched_at;
  // Keys living 12 minutes are due 3 minutes ahead, those living an hour 5 minutes ahead. At
  // exactly 20 minutes both rules give 5.
  const Clock::duration ahead = lifetime < SHORT_LIFETIME ? lifetime / 4 : Clock::duration(REFRESH_AHEAD);
  return now >= *held.keys.expiration - ahead;
}

bool RefreshingProvider::expired(const Held& held, Clock::time_point now) {
  return held.keys.expiration && now >= *held.keys.expiration;
}

void RefreshingProvider::fetch_now(std::unique_lock<std::mutex>& lock) {
  in_flight_ = true;
  lock.unlock();
  std::optional<AwsKeys> fresh;
  std::exception_ptr failure;
  try {
    fresh = fetch_();
  } catch (...) {
    // Held back until in_flight_ is cleared and the waiters are woken; leaving earlier would keep
    // them waiting forever.
    failure = std::current_exception();
  }
  const Clock::time_point now = clock_();
  lock.lock();
  in_flight_ = false;
  ++fetches_;
  if (fresh) held_ = Held{std::move(*fresh), now};
  fetched_.notify_all();
  if (failure) std::rethrow_exception(failure);
}

AwsKeys RefreshingProvider::keys() {
  std::unique_lock lock(mutex_);
  while (true) {
    const Clock::time_point now = clock_();
    if (held_ && !due(*held_, now)) return held_->keys;
    if (!in_flight_) {
      try {
        fetch_now(lock);
      } catch (...) {
        // The clock is read again because the keys may have expired during the fetch.
        if (held_ && !expired(*held_, clock_())) return held_->keys;  // still good: the next caller tries again
        throw;
      }
      return held_->keys;
    }
    if (held_ && !expired(*held_, now)) return held_->keys;  // another thread renews them meanwhile
    fetched_.wait(lock, [this] { return !in_flight_; });
    if (held_ && !expired(*held_, clock_())) return held_->keys;
    // The other thread's fetch failed: this caller tries itself.
  }
}

bool RefreshingProvider::renew_after_expired(const AwsKeys& refused) {
  std::unique_lock lock(mutex_);
  fetched_.wait(lock, [this] { return !in_flight_; });
  // When several requests are refused with the same keys, the first one fetches and the rest stop
  // here.
  if (held_ && held_->keys != refused) return true;  // already renewed by another request
  fetch_now(lock);  // a failure says more than the refusal would: it goes to the caller
  return held_ && held_->keys != refused;
}

long RefreshingProvider::fetches() const {
  std::lock_guard lock(mutex_);
  return fetches_;
}

}  // namespace varnmoor::credentials
