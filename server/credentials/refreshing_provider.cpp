/*
 * Hands out the held keys and fetches new ones when they come due or a request was refused as
 * expired. The state is guarded by one mutex, which is released while the source runs, so other
 * threads can go on with keys that are still valid. A thread that cannot go on sleeps until the
 * flight ends and then shares its outcome. Nothing is fetched before the first call.
 */
#include "credentials/refreshing_provider.h"

#include <stdexcept>

#include "util/clock.h"

namespace varnmoor::credentials {

namespace {

std::string utc_text(RefreshingProvider::Clock::time_point when) {
  return utc_iso8601(std::chrono::duration<double>(when.time_since_epoch()).count());
}

}  // namespace

RefreshingProvider::RefreshingProvider(Fetch fetch, std::function<Clock::time_point()> clock, std::string source)
    : fetch_(std::move(fetch)), clock_(std::move(clock)), source_(std::move(source)) {}

bool RefreshingProvider::due(const Held& held, Clock::time_point now) const {
  if (!held.keys.expiration) return false;
  const auto lifetime = *held.keys.expiration - held.fetched_at;
  // Keys of one hour are due after 55 minutes; keys of 12 minutes after 9, since a quarter is 3.
  // At exactly 20 minutes both rules give 5, so there is no jump between them.
  const Clock::duration ahead = lifetime < SHORT_LIFETIME ? lifetime / 4 : Clock::duration(REFRESH_AHEAD);
  return now >= *held.keys.expiration - ahead;
}

bool RefreshingProvider::expired(const Held& held, Clock::time_point now) {
  return held.keys.expiration && now >= *held.keys.expiration;
}

std::exception_ptr RefreshingProvider::arrived_expired(const AwsKeys& keys, Clock::time_point now) const {
  if (!keys.expiration || now < *keys.expiration) return nullptr;
  return std::make_exception_ptr(std::runtime_error(
      "Credentials were refreshed, but the refreshed credentials are still expired: " + source_ +
      " gave keys that expired at " + utc_text(*keys.expiration) + " (this machine's clock says " + utc_text(now) +
      "). Renew them where they come from (log in again, or mend the program that hands them out), or set this "
      "machine's clock right, then try again"));
}

void RefreshingProvider::fetch_now() {
  // Set before the lock is released, so that threads entering meanwhile see the flight.
  in_flight_ = true;
  std::optional<AwsKeys> fresh;
  std::exception_ptr failure;
  Clock::time_point now;
  {
    MutexUnlock unlocked(mutex_);
    try {
      fresh = fetch_();
    } catch (...) {
      // Everything is caught: an exception escaping here would leave in_flight_ set and the
      // waiting threads asleep for good.
      failure = std::current_exception();
    }
    // Read after the fetch, so that the time a slow source takes is not counted into the keys'
    // lifetime.
    now = clock_();
    if (fresh && (failure = arrived_expired(*fresh, now))) fresh.reset();
  }
  in_flight_ = false;
  ++fetches_;
  ++flights_;
  last_failure_ = failure;
  // A failed flight leaves held_ as it was, which lets keys() fall back on the old keys.
  if (fresh) held_ = Held{std::move(*fresh), now};
  fetched_.notify_all();
  if (failure) std::rethrow_exception(failure);
}

std::exception_ptr RefreshingProvider::await_flight() {
  // Waits for the count to change, not for in_flight_ to clear: a new flight may start before this
  // thread wakes, and it would then sleep through that one too.
  const long awaited = flights_;
  while (flights_ == awaited) fetched_.wait(mutex_);
  return last_failure_;
}

AwsKeys RefreshingProvider::keys() {
  MutexLock lock(mutex_);
  while (true) {
    const Clock::time_point now = clock_();
    if (held_ && !due(*held_, now)) return held_->keys;
    if (!in_flight_) {
      try {
        fetch_now();
      } catch (...) {
        // The clock is read again because the fetch may have outlasted the old keys.
        if (held_ && !expired(*held_, clock_())) return held_->keys;  // still good: the next caller tries again
        throw;
      }
      return held_->keys;
    }
    if (held_ && !expired(*held_, now)) return held_->keys;  // another thread renews them meanwhile
    const std::exception_ptr failure = await_flight();
    if (held_ && !expired(*held_, clock_())) return held_->keys;
    // The flight this caller waited for failed: it fails alike, rather than running the source once more.
    if (failure) std::rethrow_exception(failure);
  }
}

// True means there are keys other than `refused` to try again with. False means the source gave
// the same ones, so repeating the request would not help.
bool RefreshingProvider::renew_after_expired(const AwsKeys& refused) {
  MutexLock lock(mutex_);
  if (in_flight_) {
    const std::exception_ptr failure = await_flight();
    if (held_ && held_->keys != refused) return true;  // renewed by another request
    if (failure) std::rethrow_exception(failure);
  }
  if (held_ && held_->keys != refused) return true;  // already renewed by another request
  fetch_now();  // a failure says more than the refusal would: it goes to the caller
  return held_ && held_->keys != refused;
}

long RefreshingProvider::fetches() const {
  MutexLock lock(mutex_);
  return fetches_;
}

}  // namespace varnmoor::credentials
