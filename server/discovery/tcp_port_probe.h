// The port checks of a live run: a bounded TCP connect from this machine to
// the launched instance, closed as soon as it is made (nothing is sent).
//
// Safe from any thread.
#pragma once

#include "provider/instance_checks.h"

namespace varnmoor {

class TcpPortProbe : public PortProbe {
 public:
  bool answers(const std::string& address, int port, double attempt_timeout_s) override;
};

}  // namespace varnmoor
