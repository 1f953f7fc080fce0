/*
 * Spaces out upload bytes along one shared timeline: a caller reserves its slot under the mutex
 * and then sleeps outside it, so other senders can reserve theirs meanwhile.
 */
#include "stdlib_aws/bandwidth_limiter.h"

#include <algorithm>
#include <stdexcept>

namespace varnmoor {

BandwidthLimiter::BandwidthLimiter(std::uint64_t bytes_per_second, Time time)
    : rate_(bytes_per_second), time_(std::move(time)) {
  if (rate_ == 0) throw std::invalid_argument("a bandwidth cap needs a rate above zero");
}

std::size_t BandwidthLimiter::piece() const {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(rate_ / 20, 4096, 256 * 1024));
}

BandwidthLimiter::Clock::time_point BandwidthLimiter::acquire(std::size_t bytes) {
  Clock::time_point start;
  {
    MutexLock lock(mutex_);
    start = std::max(next_free_, time_.now());
    const auto duration = std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(rate_));
    // At 1000 bytes per second, 500 bytes move the next start half a second on; this grant waits
    // only for earlier ones.
    next_free_ = start + std::chrono::duration_cast<Clock::duration>(duration);
  }
  time_.sleep_until(start);
  return start;
}

}  // namespace varnmoor
