// The checks every launched instance passes before a migration counts it: its
// two EC2 status checks, then, when asked, the TCP ports the server serves.
//
// LaunchChecks holds what one run learns across its servers: whether any port
// of any launched instance ever answered this machine. Ports are checked from
// here, so when none ever did, the likely cause is that this machine has no
// route into the target subnet; that is said once, and the servers checked
// after it make one attempt instead of each waiting out the time-out.
//
// Threads: one object per run, shared by its workers; check() runs on the
// calling worker and may be called by several at once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/enums.h"
#include "models/source_server.h"
#include "provider/instance_checks.h"
#include "provider/provider.h"

namespace varnmoor {

struct LaunchCheckOptions {
  bool status_checks = true;                  // false: no check at all (--no-checks)
  double status_timeout_s = CHECK_TIMEOUT_S;  // --check-timeout
  bool os_ports = false;                      // also 22 (Linux) or 3389 (Windows): --check-ports
  double port_timeout_s = PORT_TIMEOUT_S;     // --port-timeout
  double port_retry_s = 5.0;                  // between rounds of connection attempts
  double port_attempt_s = 3.0;                // the most one connection attempt may take
  // What answers the port checks; none: the provider's, else real connections.
  std::shared_ptr<PortProbe> port_probe;
  // The clock of the port checks' waiting (seconds on a monotonic clock, and a
  // pause); none: the machine's. Tests step one by hand.
  std::function<double()> now;
  std::function<void(double seconds)> sleep;
};

// The ports a launched instance of `server` is checked on: its own
// check_ports, and with `os_ports` the remote-login port of its system.
std::vector<int> ports_to_check(const SourceServer& server, bool os_ports);

// "30 min" for whole minutes, else "45 s".
std::string check_duration_text(double seconds);

// What the checks of one instance found: the lines of the checks it passed,
// and what it failed, if anything.
struct CheckReport {
  std::vector<std::string> passed;  // "status checks 2/2 passed", "port 22 open at 10.0.1.17"
  std::optional<std::string> failure;  // "instance status impaired after 30 min"
};

class LaunchChecks {
 public:
  using Note = std::function<void(const std::string& message, LogLevel level)>;

  LaunchChecks(LaunchCheckOptions options, std::shared_ptr<Provider> provider);

  bool enabled() const { return options_.status_checks; }

  // Checks the launched instance `instance_id` of `server`, ports at
  // `address`. `on_progress` gets a label of the check under way and may throw
  // (a cancellation ends the check with it); `note` gets the run-wide warning.
  CheckReport check(const SourceServer& server, const std::string& instance_id, const std::string& address,
                    const ProgressCallback& on_progress, const Note& note);

 private:
  std::optional<std::string> check_status(const std::string& instance_id, const ProgressCallback& on_progress,
                                          CheckReport& report);
  std::optional<std::string> check_ports(const std::vector<int>& ports, const std::string& address,
                                         const ProgressCallback& on_progress, const Note& note, CheckReport& report);
  double now() const;
  void pause(double seconds, const std::string& label, const ProgressCallback& on_progress) const;

  const LaunchCheckOptions options_;
  const std::shared_ptr<Provider> provider_;
  const std::shared_ptr<PortProbe> probe_;
  std::atomic<bool> port_answered_{false};    // some port of some instance of the run answered
  std::atomic<bool> unreachable_told_{false};  // the warning that none does was given
};

}  // namespace varnmoor
