// Temporary keys that are fetched again before they run out.
//
// One wrapper serves every worker of a run: the first caller that finds the
// keys due fetches new ones (a single flight) while the others go on with the
// current keys as long as those have not expired, or wait for the fetch when
// they have. Keys are due when less than REFRESH_AHEAD of them remains, or a
// quarter of their lifetime when they live less than SHORT_LIFETIME (keys of
// 20 seconds are renewed about every 15 seconds, not at every request). A
// failed fetch is reported to its caller and to every caller that waited for
// it (they do not each fetch again); while the current keys are still valid
// the others keep using them, and the next caller tries again. Keys that have
// already expired when they arrive are a failed fetch: used, they would make
// every request fetch again.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "stdlib_aws/credentials_provider.h"
#include "util/thread_annotations.h"

namespace varnmoor::credentials {

class RefreshingProvider final : public CredentialsProvider {
 public:
  using Clock = std::chrono::system_clock;
  using Fetch = std::function<AwsKeys()>;
  static constexpr std::chrono::minutes REFRESH_AHEAD{5};
  static constexpr std::chrono::minutes SHORT_LIFETIME{20};

  // `fetch` gives fresh keys (with an expiration, or keys that never expire)
  // or throws; it is called by one thread at a time. `clock` is for tests.
  // `source` names where the keys come from ("the credential_process of
  // profile 'dev'") in the failure of keys that arrive expired.
  explicit RefreshingProvider(Fetch fetch, std::function<Clock::time_point()> clock = Clock::now,
                              std::string source = "the credentials source");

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
  void fetch_now() REQUIRES(mutex_);
  // Waits for the flight under way to end; its failure, when it brought no keys.
  std::exception_ptr await_flight() REQUIRES(mutex_);
  std::exception_ptr arrived_expired(const AwsKeys& keys, Clock::time_point now) const;

  Fetch fetch_;
  std::function<Clock::time_point()> clock_;
  std::string source_;
  mutable Mutex mutex_;
  CondVar fetched_;
  std::optional<Held> held_ GUARDED_BY(mutex_);
  bool in_flight_ GUARDED_BY(mutex_) = false;
  long fetches_ GUARDED_BY(mutex_) = 0;
  long flights_ GUARDED_BY(mutex_) = 0;  // flights ended
  std::exception_ptr last_failure_ GUARDED_BY(mutex_);  // of the last flight, null when it brought keys
};

}  // namespace varnmoor::credentials
