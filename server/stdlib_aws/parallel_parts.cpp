#include "stdlib_aws/parallel_parts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "stdlib_aws/thread_curl_handles.h"
#include "util/thread_annotations.h"
#include "util/worker_pool.h"

namespace varnmoor {

namespace {

// More pieces at once than any transfer setting asks for, across all uploads of a run.
constexpr int MAX_SENDING_THREADS = 1024;

// Thrown inside a piece in flight once another has failed; never leaves run().
class PieceStopped : public std::runtime_error {
 public:
  PieceStopped() : std::runtime_error("stopped because another part of the upload failed") {}
};

struct Shared {
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> sent{0};
  std::atomic<bool> stop{false};
  Mutex mutex;
  CondVar changed;
  std::size_t running GUARDED_BY(mutex) = 0;
  std::exception_ptr failure GUARDED_BY(mutex);  // the first one

  void fail(std::exception_ptr error) {
    {
      MutexLock lock(mutex);
      if (!failure) failure = std::move(error);
    }
    stop = true;
    changed.notify_all();
  }
  std::exception_ptr first_failure() {
    MutexLock lock(mutex);
    return failure;
  }
};

// Counts the bytes of one piece; a retried send counts only what goes past
// the furthest point an earlier attempt reached.
class PieceMeter : public SendMeter {
 public:
  PieceMeter(Shared& shared, BandwidthLimiter* limiter) : shared_(shared), limiter_(limiter) {}
  void restart() override { position_ = 0; }
  std::size_t piece(std::size_t wanted) override { return limiter_ ? std::min(wanted, limiter_->piece()) : wanted; }
  void sending(std::size_t bytes) override {
    if (shared_.stop) throw PieceStopped();
    if (limiter_) limiter_->acquire(bytes);
    position_ += bytes;
    if (position_ > counted_) {
      shared_.sent += position_ - counted_;
      counted_ = position_;
    }
  }

 private:
  Shared& shared_;
  BandwidthLimiter* limiter_;
  std::uint64_t position_ = 0;
  std::uint64_t counted_ = 0;
};

void work(Shared& shared, std::size_t count, const ParallelPartsOptions& options, const ParallelParts::SendPiece& send,
          const std::function<void()>& before_done = {}) {
  try {
    while (!shared.stop) {
      const std::size_t index = shared.next++;
      if (index >= count) break;
      send(index, std::make_shared<PieceMeter>(shared, options.limiter.get()));
    }
  } catch (const PieceStopped&) {
  } catch (...) {
    shared.fail(std::current_exception());
  }
  if (before_done) before_done();
  // Told under the lock: once run() sees none running it may end, and `shared` with it.
  MutexLock lock(shared.mutex);
  --shared.running;
  shared.changed.notify_all();
}

// Threads kept for the life of the program, so the connections they open to
// send pieces are kept too: a fleet's uploads cost a TLS handshake per thread
// ever busy at once, not one per upload.
WorkerPool& sending_threads() {
  static WorkerPool* const threads = new WorkerPool(MAX_SENDING_THREADS, "upload");  // never destroyed: threads outlive main
  return *threads;
}

}  // namespace

void ParallelParts::run(std::size_t count, const ParallelPartsOptions& options, const SendPiece& send) {
  Shared shared;
  const std::size_t workers = std::min<std::size_t>(std::max(1, options.workers), std::max<std::size_t>(count, 1));
  {
    MutexLock lock(shared.mutex);
    shared.running = workers;
  }
  // The first sending thread uses the caller's connections, which the caller
  // does not touch while it only reports: a one-piece upload costs no new one.
  KeptCurlHandles lent = take_thread_handles();
  std::size_t started = 0;
  try {
    sending_threads().submit([&shared, count, &options, &send, &lent] {
      KeptCurlHandles own = take_thread_handles();
      keep_thread_handles(std::move(lent));
      work(shared, count, options, send, [&] {
        lent = take_thread_handles();
        keep_thread_handles(std::move(own));
      });
    });
    for (++started; started < workers; ++started) {
      sending_threads().submit([&shared, count, &options, &send] { work(shared, count, options, send); });
    }
  } catch (...) {  // no more could be queued: the ones that run are stopped
    shared.fail(std::current_exception());
    MutexLock lock(shared.mutex);
    shared.running -= workers - started;
  }

  std::uint64_t reported = 0;
  bool any_report = false;
  const auto report = [&] {
    const std::uint64_t now_sent = shared.sent;
    if (!options.on_bytes || now_sent == reported) return;
    const std::uint64_t delta = now_sent - reported;
    reported = now_sent;
    any_report = true;
    options.on_bytes(delta);
  };
  bool done = false;
  while (!done) {
    {
      MutexLock lock(shared.mutex);
      const auto report_at = std::chrono::steady_clock::now() + options.report_every;
      while (shared.running != 0 && shared.changed.wait_until(shared.mutex, report_at) != std::cv_status::timeout) {
      }
      done = shared.running == 0;
    }
    if (shared.stop) continue;  // a failure: no more reports, wait for the threads
    try {
      report();
    } catch (...) {
      shared.fail(std::current_exception());
    }
  }
  keep_thread_handles(std::move(lent));  // back from the first sending thread, which has ended
  if (const std::exception_ptr failure = shared.first_failure()) std::rethrow_exception(failure);
  // Everything sent: the rest, or a report of nothing for an empty body.
  if (options.on_bytes && (shared.sent != reported || !any_report)) options.on_bytes(shared.sent - reported);
}

}  // namespace varnmoor
