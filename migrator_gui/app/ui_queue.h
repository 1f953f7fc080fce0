// The callback queue from background threads to the window thread.
//
// Background threads hold a Poster (a shared handle on the queue), never the
// window itself, so a thread that outlives the window posts into a queue that
// nobody drains any more instead of touching freed memory.
#pragma once

#include <functional>
#include <memory>

#include "util/concurrent_queue.h"

namespace varnmoor::gui {

using UiCallback = std::function<void()>;
using UiQueue = ConcurrentQueue<UiCallback>;

class Poster {
 public:
  explicit Poster(std::shared_ptr<UiQueue> queue) : queue_(std::move(queue)) {}
  // Any thread: queues `callback` for the window thread.
  void operator()(UiCallback callback) const { queue_->push(std::move(callback)); }

 private:
  std::shared_ptr<UiQueue> queue_;
};

// Runs `work` on a short-lived detached thread of its own.
void run_in_background(std::function<void()> work);

}  // namespace varnmoor::gui
