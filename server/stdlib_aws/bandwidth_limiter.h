// One cap on the bytes per second of a whole upload, shared by all the
// connections that carry its parts.
//
// Each sender asks leave for the bytes it is about to hand to the network and
// is given the moment at which they may go: the cap's schedule runs on from
// the end of the last grant, so over any stretch of time the bytes granted
// stay within the cap plus one piece. Time it did not use (a pause between
// parts) is not saved up for a burst later. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "util/thread_annotations.h"

namespace varnmoor {

// The clock read and the wait of a limiter, replaceable so tests can follow its schedule.
struct LimiterTime {
  using Clock = std::chrono::steady_clock;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::function<void(Clock::time_point)> sleep_until = [](Clock::time_point t) { std::this_thread::sleep_until(t); };
};

class BandwidthLimiter {
 public:
  using Clock = LimiterTime::Clock;
  using Time = LimiterTime;

  explicit BandwidthLimiter(std::uint64_t bytes_per_second) : BandwidthLimiter(bytes_per_second, Time{}) {}
  BandwidthLimiter(std::uint64_t bytes_per_second, Time time);

  std::uint64_t bytes_per_second() const { return rate_; }
  // The most a sender should hand over per grant: about a twentieth of a
  // second's worth, so the flow stays smooth at low caps.
  std::size_t piece() const;
  // Waits until `bytes` may go; returns the moment they were granted.
  Clock::time_point acquire(std::size_t bytes);

 private:
  std::uint64_t rate_;
  Time time_;
  Mutex mutex_;
  Clock::time_point next_free_ GUARDED_BY(mutex_){};
};

}  // namespace varnmoor
