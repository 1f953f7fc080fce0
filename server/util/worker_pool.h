// A bounded first-in-first-out thread pool with named threads.
//
// Threads are started on demand, one per submission while none is idle, up to
// `max_threads`; they are named "<prefix>-1", "<prefix>-2", ... Tasks start in
// submission order. shutdown() never waits: queued tasks still run, then the
// threads leave on their own. This lets a task shut down the pool it runs on
// (the engine does so when the last migration of a run ends). Threads keep the
// pool's shared state alive, so the WorkerPool object itself may be destroyed at
// any time, from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace varnmoor {

class WorkerPool {
 public:
  WorkerPool(int max_threads, std::string name_prefix);
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task. A task must not throw; anything it throws is swallowed.
  // Throws std::logic_error after shutdown().
  void submit(std::function<void()> task);

  // Refuses new tasks; lets queued ones finish; returns at once.
  void shutdown();

  int max_threads() const;
  // Threads started so far.
  int thread_count() const;

  struct State;  // shared with the threads; defined in the .cpp

 private:
  std::shared_ptr<State> state_;
};

}  // namespace varnmoor
