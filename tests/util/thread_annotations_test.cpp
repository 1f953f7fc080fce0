#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "util/thread_annotations.h"

namespace varnmoor {
namespace {

// Whether another thread could take the mutex now; it gives it back at once.
bool free_for_another_thread(Mutex& mutex) {
  bool taken = false;
  std::thread([&] {
    if (mutex.try_lock()) {
      taken = true;
      mutex.unlock();
    }
  }).join();
  return taken;
}

// The callers' MutexLock releases the mutex at the end of its scope, so each
// helper that lends it out must hand it back held, on every way out.
TEST(ThreadAnnotations, AScopedReleaseLendsTheMutexOutAndTakesItBackAlsoWhenAnExceptionLeaves) {
  Mutex mutex;
  {
    MutexLock lock(mutex);
    EXPECT_FALSE(free_for_another_thread(mutex));
    try {
      MutexUnlock unlocked(mutex);
      EXPECT_TRUE(free_for_another_thread(mutex));
      throw std::runtime_error("the call made without the lock failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(free_for_another_thread(mutex));
    lock.unlock();
    EXPECT_TRUE(free_for_another_thread(mutex));
    lock.lock();
    EXPECT_FALSE(free_for_another_thread(mutex));
  }
  EXPECT_TRUE(free_for_another_thread(mutex));
}

TEST(ThreadAnnotations, AWaitReturnsWithTheMutexHeldWhetherNotifiedOrTimedOut) {
  Mutex mutex;
  CondVar changed;
  bool ready = false;  // under mutex
  {
    MutexLock lock(mutex);
    // A deadline already past: the wait times out at once.
    EXPECT_EQ(changed.wait_until(mutex, std::chrono::steady_clock::now() - std::chrono::seconds(1)),
              std::cv_status::timeout);
    EXPECT_FALSE(free_for_another_thread(mutex));

    std::thread notifier([&] {
      MutexLock other(mutex);
      ready = true;
      changed.notify_all();
    });
    while (!ready) changed.wait(mutex);
    EXPECT_FALSE(free_for_another_thread(mutex));
    lock.unlock();
    notifier.join();
  }
  EXPECT_TRUE(free_for_another_thread(mutex));
}

}  // namespace
}  // namespace varnmoor
