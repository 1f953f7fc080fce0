/*
 * Keeps a running total of sent bytes with timed samples of it, and turns them into a percentage,
 * a recent rate and a one-line label. add() appends a sample and drops those the window no longer
 * needs; rate() then compares just the oldest and newest left.
 */
#include "real_aws/upload_progress.h"

#include <fmt/format.h>

#include <algorithm>

#include "stdlib_aws/s3_transfer_settings.h"

namespace varnmoor {

UploadProgress::UploadProgress(std::uint64_t total, Clock::time_point start) : total_(total) {
  // This 0-byte sample, and the size test in add(), keep samples_ from ever being empty, so rate()
  // can call front() and back().
  samples_.emplace_back(start, 0);
}

void UploadProgress::add(std::uint64_t bytes, Clock::time_point now) {
  sent_ += bytes;
  samples_.emplace_back(now, sent_);
  // Keep one sample at or before the window's start, so the rate spans the whole window.
  while (samples_.size() > 2 && samples_[1].first <= now - RATE_WINDOW) samples_.pop_front();
}

double UploadProgress::percent() const {
  // A total of 0 counts as 1, which avoids dividing by zero.
  const double whole = static_cast<double>(std::max<std::uint64_t>(total_, 1));
  return std::min(static_cast<double>(sent_) / whole * 100.0, 99.5);
}

double UploadProgress::rate() const {
  const auto& [first_time, first_sent] = samples_.front();
  const auto& [last_time, last_sent] = samples_.back();
  const double seconds = std::chrono::duration<double>(last_time - first_time).count();
  return seconds > 0 ? static_cast<double>(last_sent - first_sent) / seconds : 0.0;
}

std::string UploadProgress::label() const {
  const double mib = static_cast<double>(MIB);
  return fmt::format("uploading {:.1f} of {:.1f} MiB at {}", static_cast<double>(sent_) / mib,
                     static_cast<double>(total_) / mib, rate_text(rate()));
}

}  // namespace varnmoor
