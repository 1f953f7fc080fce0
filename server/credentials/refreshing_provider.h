// Temporary keys that are fetched again before they run out.
//
// One wrapper serves every worker of a run: the first caller that finds the
// keys due fetches new ones (a single flight) while the others go on with the
// current keys as long as those have not expired, or wait for the fetch when
// they have. Keys are due when less than REFRESH_AHEAD of them remains, or a
// quarter of their lifetime when they live less than SHORT_LIFETIME (keys of
// 20 seconds are renewed about every 15 seconds, not at every request). A
// failed fetch is reported to its caller; while the current keys are still
// valid the others keep using them and the next caller tries again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "stdlib_aws/credentials_provider.h"

namespace varnmoor::credentials {

class RefreshingProvider final : public CredentialsProvider {
 public:
  using Clock = std::chrono::system_clock;
  using Fetch = std::function<AwsKeys()>;
  static constexpr std::chrono::minutes REFRESH_AHEAD{5};
  static constexpr std::chrono::minutes SHORT_LIFETIME{20};

  // `fetch` gives fresh keys (with an expiration, or keys that never expire)
  // or throws; it is called by one thread at a time. `clock` is for tests.
  explicit RefreshingProvider(Fetch fetch, std::function<Clock::time_point()> clock = Clock::now);

  AwsKeys keys() override;
  bool renew_after_expired(const AwsKeys& refused) override;
  bool renewable() const override { return true; }

  // How many times keys were fetched.
  long fetches() const;

 private:
  struct Held {
    AwsKeys keys;
    Clock::time_point fetched_at;
  };
  bool due(const Held& held, Clock::time_point now) const;
  static bool expired(const Held& held, Clock::time_point now);
  // Fetches with the lock released; the caller owns the flight.
  void fetch_now(std::unique_lock<std::mutex>& lock);

  Fetch fetch_;
  std::function<Clock::time_point()> clock_;
  mutable std::mutex mutex_;
  std::condition_variable fetched_;
  std::optional<Held> held_;  // guarded by mutex_
  bool in_flight_ = false;    // guarded by mutex_
  long fetches_ = 0;          // guarded by mutex_
};

}  // namespace varnmoor::credentials
