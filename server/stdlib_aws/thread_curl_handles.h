// The libcurl handles of the calling thread, one per connection key (scheme,
// host and CA bundle). A handle keeps its open connections between exchanges,
// so the thread's next request to the same host reuses them; the handles, and
// their connections, are closed when the thread ends.
#pragma once

#include <curl/curl.h>

#include <string>
#include <utility>
#include <vector>

namespace varnmoor {

// One handle lent out for one exchange. On return its options are reset (its
// connections stay open) and it waits for the thread's next exchange.
class BorrowedCurlHandle {
 public:
  // The thread's handle for `key`, or a new one. Throws when libcurl cannot make one.
  explicit BorrowedCurlHandle(std::string key);
  ~BorrowedCurlHandle();
  BorrowedCurlHandle(const BorrowedCurlHandle&) = delete;
  BorrowedCurlHandle& operator=(const BorrowedCurlHandle&) = delete;

  CURL* get() const { return handle_; }

  // At most this many hosts keep handles per thread; the least recently used
  // one is closed to make room.
  static constexpr std::size_t MAX_KEPT_PER_THREAD = 8;

 private:
  std::string key_;
  CURL* handle_ = nullptr;
};

// The calling thread's kept handles, and their open connections, taken out
// so another thread can use them while this one does not: an upload sent from
// a helper thread goes out on its worker's connection instead of a new one.
using KeptCurlHandles = std::vector<std::pair<std::string, CURL*>>;
KeptCurlHandles take_thread_handles();
// Gives the calling thread `handles` to keep (beyond the limit, the oldest are closed).
void keep_thread_handles(KeptCurlHandles handles);

}  // namespace varnmoor
