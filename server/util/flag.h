// A one-way thread-safe signal: set by one thread, tested by others.
#pragma once

#include <atomic>

namespace varnmoor {

class Flag {
 public:
  void set() noexcept { value_.store(true, std::memory_order_release); }
  void clear() noexcept { value_.store(false, std::memory_order_release); }
  bool is_set() const noexcept { return value_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> value_{false};
};

}  // namespace varnmoor
