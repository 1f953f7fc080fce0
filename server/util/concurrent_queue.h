// An unbounded first-in-first-out queue for many producers and one consumer.
//
// Producers push from any thread; the consumer drains everything at once
// (the window's pump) or pops with a time-out (command-line drivers).
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "util/thread_annotations.h"

namespace varnmoor {

template <typename T>
class ConcurrentQueue {
 public:
  void push(T item) {
    {
      MutexLock lock(mutex_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }

  // Waits up to `timeout` for an item.
  template <typename Rep, typename Period>
  std::optional<T> pop_for(std::chrono::duration<Rep, Period> timeout) {
    MutexLock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (items_.empty()) {
      if (ready_.wait_until(mutex_, deadline) == std::cv_status::timeout && items_.empty()) return std::nullopt;
    }
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  // Takes every queued item, oldest first.
  std::vector<T> drain() {
    std::deque<T> taken;
    {
      MutexLock lock(mutex_);
      taken.swap(items_);
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
  }

  bool empty() const {
    MutexLock lock(mutex_);
    return items_.empty();
  }

  std::size_t size() const {
    MutexLock lock(mutex_);
    return items_.size();
  }

 private:
  mutable Mutex mutex_;
  CondVar ready_;
  std::deque<T> items_ GUARDED_BY(mutex_);
};

}  // namespace varnmoor
