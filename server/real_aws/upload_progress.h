// The words and figures an image upload reports as its bytes go: MiB sent of
// MiB and the rate over the last few seconds ("uploading 120.0 of 256.0 MiB
// at 18.3 MiB/s"). Used by one upload's calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace varnmoor {

class UploadProgress {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds RATE_WINDOW{5};

  explicit UploadProgress(std::uint64_t total, Clock::time_point start = Clock::now());

  // Counts `bytes` more sent at `now`.
  void add(std::uint64_t bytes, Clock::time_point now = Clock::now());
  std::uint64_t sent() const { return sent_; }
  // Percent sent, capped at 99.5 (100 is for the end of the whole upload).
  double percent() const;
  // Bytes per second over the last RATE_WINDOW (since the start when shorter).
  double rate() const;
  std::string label() const;

 private:
  std::uint64_t total_;
  std::uint64_t sent_ = 0;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;  // (when, sent by then), oldest first
};

}  // namespace varnmoor
