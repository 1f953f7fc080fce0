#include "stdlib_aws/thread_curl_handles.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace varnmoor {

namespace {

// The handles of one thread, least recently used first.
class ThreadHandles {
 public:
  ThreadHandles() = default;
  ThreadHandles(const ThreadHandles&) = delete;
  ThreadHandles& operator=(const ThreadHandles&) = delete;
  ~ThreadHandles() {
    for (auto& entry : handles_) curl_easy_cleanup(entry.second);
  }

  // Removed from the list while lent out, so a handle serves one exchange at a time.
  CURL* take(const std::string& key) {
    for (auto it = handles_.begin(); it != handles_.end(); ++it) {
      if (it->first == key) {
        CURL* handle = it->second;
        handles_.erase(it);
        return handle;
      }
    }
    return curl_easy_init();
  }

  KeptCurlHandles take_all() { return std::exchange(handles_, {}); }

  void give_back(std::string key, CURL* handle) {
    if (handles_.size() >= BorrowedCurlHandle::MAX_KEPT_PER_THREAD) {
      curl_easy_cleanup(handles_.front().second);
      handles_.erase(handles_.begin());
    }
    handles_.emplace_back(std::move(key), handle);
  }

 private:
  KeptCurlHandles handles_;
};

ThreadHandles& thread_handles() {
  thread_local ThreadHandles handles;
  return handles;
}

}  // namespace

KeptCurlHandles take_thread_handles() { return thread_handles().take_all(); }

void keep_thread_handles(KeptCurlHandles handles) {
  for (auto& [key, handle] : handles) {
    try {
      thread_handles().give_back(std::move(key), handle);
    } catch (...) {  // out of memory: the handle is closed rather than kept
      curl_easy_cleanup(handle);
    }
  }
}

BorrowedCurlHandle::BorrowedCurlHandle(std::string key) : key_(std::move(key)), handle_(thread_handles().take(key_)) {
  if (handle_ == nullptr) throw std::runtime_error("libcurl could not create a connection handle");
}

BorrowedCurlHandle::~BorrowedCurlHandle() {
  // Drops every option pointing into the finished exchange; open connections,
  // TLS sessions and resolved names stay.
  curl_easy_reset(handle_);
  try {
    thread_handles().give_back(std::move(key_), handle_);
  } catch (...) {  // out of memory: the handle is closed rather than kept
    curl_easy_cleanup(handle_);
  }
}

}  // namespace varnmoor
