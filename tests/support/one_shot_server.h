// A TCP server on 127.0.0.1 that answers one connection with fixed bytes (an
// empty reply closes it unanswered; a silent server holds it open without a
// word until destroyed) and keeps what it received: for the failures a real
// peer cannot be asked to produce.
#pragma once

#include <string>
#include <thread>

namespace varnmoor::testing {

class OneShotServer {
 public:
  explicit OneShotServer(std::string reply, bool silent = false);
  ~OneShotServer();
  OneShotServer(const OneShotServer&) = delete;
  OneShotServer& operator=(const OneShotServer&) = delete;

  int port() const { return port_; }
  // The request head received (up to the empty line); valid after the exchange.
  std::string received();

 private:
  int listener_ = -1;
  int port_ = 0;
  std::string reply_;
  std::string received_;
  bool silent_ = false;
  int wake_[2] = {-1, -1};  // closing the write end ends a silent hold
  std::thread thread_;
};

// A port on 127.0.0.1 on which nothing listens.
int closed_port();

}  // namespace varnmoor::testing
