// A TCP server on 127.0.0.1 that answers one connection with a fixed head and
// then a body streamed in pieces: `piece` bytes every `interval`, `total` bytes
// in all. It stops when the client goes away or the server is destroyed. For
// the peers a real server cannot be asked to be: one that trickles its answer
// for ever, one whose answer never ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace varnmoor::testing {

class StreamingServer {
 public:
  StreamingServer(std::string head, std::size_t piece, std::chrono::milliseconds interval, std::size_t total);
  ~StreamingServer();
  StreamingServer(const StreamingServer&) = delete;
  StreamingServer& operator=(const StreamingServer&) = delete;

  int port() const { return port_; }

 private:
  void serve();

  std::string head_;
  std::size_t piece_;
  std::chrono::milliseconds interval_;
  std::size_t total_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // closing the write end stops the server
  std::thread thread_;
};

}  // namespace varnmoor::testing
