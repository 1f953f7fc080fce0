#include "util/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <thread>

#include "util/thread_annotations.h"

namespace varnmoor {

struct WorkerPool::State {
  Mutex mutex;
  CondVar work_ready;
  std::deque<std::function<void()>> tasks GUARDED_BY(mutex);
  int max_threads = 1;  // set before the first thread starts
  int threads GUARDED_BY(mutex) = 0;
  int idle GUARDED_BY(mutex) = 0;
  bool shut_down GUARDED_BY(mutex) = false;
  std::string name_prefix;  // set before the first thread starts
};

namespace {

void run_worker(std::shared_ptr<WorkerPool::State> state, int number) {
  const std::string name = (state->name_prefix + "-" + std::to_string(number)).substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());
  MutexLock lock(state->mutex);
  for (;;) {
    ++state->idle;
    while (state->tasks.empty() && !state->shut_down) state->work_ready.wait(state->mutex);
    --state->idle;
    if (state->tasks.empty()) break;  // shut down and nothing left to do
    auto task = std::move(state->tasks.front());
    state->tasks.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
    }
    task = nullptr;  // release captures before taking the lock again
    lock.lock();
  }
}

}  // namespace

WorkerPool::WorkerPool(int max_threads, std::string name_prefix) : state_(std::make_shared<State>()) {
  state_->max_threads = std::max(1, max_threads);
  state_->name_prefix = std::move(name_prefix);
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::submit(std::function<void()> task) {
  MutexLock lock(state_->mutex);
  if (state_->shut_down) throw std::logic_error("worker pool is shut down");
  state_->tasks.push_back(std::move(task));
  // Idle threads will each take one queued task; start another thread only when
  // the queue holds more tasks than there are idle threads to take them.
  if (state_->idle < static_cast<int>(state_->tasks.size()) && state_->threads < state_->max_threads) {
    const int number = ++state_->threads;
    std::thread(run_worker, state_, number).detach();
  }
  lock.unlock();
  state_->work_ready.notify_one();
}

void WorkerPool::shutdown() {
  {
    MutexLock lock(state_->mutex);
    state_->shut_down = true;
  }
  state_->work_ready.notify_all();
}

int WorkerPool::max_threads() const { return state_->max_threads; }

int WorkerPool::thread_count() const {
  MutexLock lock(state_->mutex);
  return state_->threads;
}

}  // namespace varnmoor
