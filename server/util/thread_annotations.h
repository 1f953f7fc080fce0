// Thread rules the compiler checks, and the locks they speak of.
//
// A member marked GUARDED_BY(mutex_) may be touched only with mutex_ held, a
// function marked REQUIRES(mutex_) may be called only with it held, and so on.
// clang checks them under -Wthread-safety, which the top-level CMakeLists turns
// on (as an error) whenever clang is the compiler; under other compilers the
// macros are empty. libstdc++'s std::mutex and std::lock_guard carry no such
// annotations, so annotated classes lock with Mutex and MutexLock from here and
// wait with CondVar.
//
// Waits take no predicate: the caller loops (`while (!ready_) changed_.wait(mutex_);`),
// so the condition is read in the annotated function itself, where the
// analysis sees the lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VARNMOOR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VARNMOOR_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VARNMOOR_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VARNMOOR_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VARNMOOR_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VARNMOOR_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) VARNMOOR_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) VARNMOOR_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) VARNMOOR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VARNMOOR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) VARNMOOR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VARNMOOR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VARNMOOR_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) VARNMOOR_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) VARNMOOR_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS VARNMOOR_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace varnmoor {

class CondVar;

// std::mutex as a capability the analysis knows.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// std::recursive_mutex alike. The analysis follows one function at a time: a
// second acquisition inside the same function is still reported, one through
// a call is not.
class CAPABILITY("mutex") RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a lock for its scope, like std::unique_lock: unlock() and lock() may
// release it for a stretch (a call that must run without it); the destructor
// releases it only when held.
template <class Lockable>
class SCOPED_CAPABILITY ScopedLock {
 public:
  explicit ScopedLock(Lockable& lockable) ACQUIRE(lockable) : lockable_(lockable) { lockable_.lock(); }
  ~ScopedLock() RELEASE() {
    if (held_) lockable_.unlock();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

  void lock() ACQUIRE() {
    lockable_.lock();
    held_ = true;
  }
  void unlock() RELEASE() {
    held_ = false;
    lockable_.unlock();
  }

 private:
  Lockable& lockable_;
  bool held_ = true;
};

using MutexLock = ScopedLock<Mutex>;
using RecursiveMutexLock = ScopedLock<RecursiveMutex>;

// Releases a held Mutex for its scope, in a function that holds it throughout
// as far as its callers know (REQUIRES), and takes it again at the end, also
// when an exception leaves the scope. (The destructor's RELEASE is how clang
// spells the end of a scoped release.)
class SCOPED_CAPABILITY MutexUnlock {
 public:
  explicit MutexUnlock(Mutex& mutex) RELEASE(mutex) : mutex_(mutex) { mutex_.unlock(); }
  ~MutexUnlock() RELEASE() { mutex_.lock(); }
  MutexUnlock(const MutexUnlock&) = delete;
  MutexUnlock& operator=(const MutexUnlock&) = delete;

 private:
  Mutex& mutex_;
};

// std::condition_variable over Mutex. Each wait releases `mutex` while it
// blocks and holds it again when it returns (also by an exception), and may
// return without a notification: callers test their condition in a loop.
class CondVar {
 public:
  void wait(Mutex& mutex) REQUIRES(mutex) {
    Adopted adopted(mutex);
    condition_.wait(adopted.lock);
  }
  template <class Clock, class Duration>
  std::cv_status wait_until(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline) REQUIRES(mutex) {
    Adopted adopted(mutex);
    return condition_.wait_until(adopted.lock, deadline);
  }
  void notify_one() noexcept { condition_.notify_one(); }
  void notify_all() noexcept { condition_.notify_all(); }

 private:
  // The caller's hold on the mutex lent to the wait, and handed back, still
  // held, when the wait ends: the caller's MutexLock releases it.
  struct Adopted {
    explicit Adopted(Mutex& mutex) : lock(mutex.mutex_, std::adopt_lock) {}
    ~Adopted() { lock.release(); }
    std::unique_lock<std::mutex> lock;
  };
  std::condition_variable condition_;
};

}  // namespace varnmoor
