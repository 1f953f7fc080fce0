// A forward proxy on 127.0.0.1 that tunnels CONNECT requests to loopback
// ports only, as a corporate proxy tunnels HTTPS: it never sees inside the
// TLS it relays. Keeps the target of every CONNECT received.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnmoor::testing {

class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "host:port" of every CONNECT received, in order.
  std::vector<std::string> tunnels() const;

 private:
  void serve();
  void tunnel(int client);

  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // closing the write end stops the proxy
  mutable std::mutex mutex_;
  std::vector<std::string> tunnels_;
  std::thread thread_;
};

}  // namespace varnmoor::testing
