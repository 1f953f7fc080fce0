// The libcurl handles of the calling thread, one per connection key (scheme,
// host and CA bundle). A handle keeps its open connections between exchanges,
// so the thread's next request to the same host reuses them; the handles, and
// their connections, are closed when the thread ends.
#pragma once

#include <curl/curl.h>

#include <string>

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

}  // namespace varnmoor
