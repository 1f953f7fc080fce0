// TCP ports on 127.0.0.1 for port checks: one that answers (a listening
// socket; the kernel completes connections without an accept) and one that
// never does (bound, not listening, so a connection is refused at once).
// Each holds its port for its life, so no other program takes it meanwhile.
#pragma once

namespace varnmoor::testing {

class LoopbackPort {
 public:
  enum class Kind { open, closed };
  explicit LoopbackPort(Kind kind);
  ~LoopbackPort();
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace varnmoor::testing
