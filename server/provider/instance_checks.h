// What a launched instance is checked on before a migration counts it: its
// two EC2 status checks, and the TCP ports the server serves.
//
// Plain values and one small interface; no threads of their own. A PortProbe
// may be called from several workers at once.
#pragma once

#include <string>

namespace varnmoor {

// Default time-outs of the checks, in seconds.
inline constexpr double CHECK_TIMEOUT_S = 1800;
inline constexpr double PORT_TIMEOUT_S = 600;

// The code of a launched instance that failed its checks.
inline constexpr const char* CODE_CHECK_FAILED = "CheckFailed";

// One instance's status as DescribeInstanceStatus reports it; empty texts
// before the account has reported the instance at all.
struct InstanceStatus {
  std::string instance_id;
  std::string state;            // "pending", "running", ...
  std::string system_status;    // "ok", "impaired", "initializing", "insufficient-data", "not-applicable"
  std::string instance_status;  // the same values

  int checks_passed() const { return (system_status == "ok") + (instance_status == "ok"); }
  bool passed() const { return checks_passed() == 2; }
  bool operator==(const InstanceStatus&) const = default;
};

// Whether something answers on a TCP port. The live engine connects for real;
// the simulated account and tests answer without any connection.
class PortProbe {
 public:
  virtual ~PortProbe() = default;
  // True when `address`:`port` accepted a connection within `attempt_timeout_s`.
  virtual bool answers(const std::string& address, int port, double attempt_timeout_s) = 0;
};

}  // namespace varnmoor
