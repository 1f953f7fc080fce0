// A loopback peer server run as a child process for the duration of a test:
// started with its arguments, ready once it prints "READY <port>", stopped
// (SIGTERM, then SIGKILL) when the object goes away.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace varnmoor::testing {

class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& argv, int ready_timeout_seconds = 60);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void stop();

  pid_t pid_ = -1;
  int port_ = 0;
};

// The interpreter the fixtures run under (Debian's python3 with python3-botocore).
std::string python3();
// A file of the repository's test fixtures folder.
std::string fixture(const std::string& relative);

}  // namespace varnmoor::testing
