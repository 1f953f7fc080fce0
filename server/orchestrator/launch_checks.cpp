/*
 * Runs the checks of one launched instance in order: the status checks first, and the ports only
 * once those have passed. Passed checks collect in the report as they happen, while the first
 * failing stage supplies the single failure text. Ports are tried in rounds until all have
 * answered or the time-out ends. Two atomic flags carry over from one server to the next and
 * shorten the wait when nothing has been reachable. Cancellation arrives as an exception from the
 * progress callback, so nothing here catches it.
 */
#include "orchestrator/launch_checks.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "discovery/tcp_port_probe.h"
#include "util/clock.h"
#include "util/number_format.h"

namespace varnmoor {

namespace {

constexpr int SSH_PORT = 22;
constexpr int RDP_PORT = 3389;
constexpr double PAUSE_SLICE_S = 0.25;  // a pause listens for cancellation this often

constexpr const char* UNREACHABLE_WARNING =
    "No check port of any launched instance answered this machine. Ports are checked from here, so this "
    "machine likely has no route into the target subnet: it needs one into the VPC (a VPN or Direct Connect). "
    "Check ports from a machine inside that network, or run without --check-ports and without check_ports.";

std::string ports_text(const std::vector<int>& ports) {
  return fmt::format("{} {}", ports.size() == 1 ? "port" : "ports", fmt::join(ports, ", "));
}

// What a status that did not pass says: the first check that is not ok.
std::string status_failure(const InstanceStatus& status, double timeout_s) {
  const std::string after = " after " + check_duration_text(timeout_s);
  // Two empty results mean that no check was reported at all, so the instance state is the only
  // hint left to give.
  if (status.system_status.empty() && status.instance_status.empty()) {
    return "status checks not reported" + after + (status.state.empty() ? "" : " (state " + status.state + ")");
  }
  if (status.system_status != "ok") return "system status " + status.system_status + after;
  return "instance status " + status.instance_status + after;
}

}  // namespace

std::vector<int> ports_to_check(const SourceServer& server, bool os_ports) {
  std::vector<int> ports = server.check_ports;
  if (os_ports) {
    const int login = server.is_windows() ? RDP_PORT : SSH_PORT;
    // The login port goes first and is never listed twice: for a Linux server {443} becomes {22,
    // 443}, while {443, 22} stays as it is.
    if (std::find(ports.begin(), ports.end(), login) == ports.end()) ports.insert(ports.begin(), login);
  }
  return ports;
}

std::string check_duration_text(double seconds) {
  // 1800 gives "30 min"; 90 is no whole number of minutes and gives "90 s".
  if (seconds >= 60 && std::fmod(seconds, 60.0) == 0.0) return format_general(seconds / 60.0) + " min";
  return format_general(seconds) + " s";
}

// The probe is chosen from the members and not the parameters, which have been moved from by then.
// This relies on `options_` and `provider_` being declared before `probe_`.
LaunchChecks::LaunchChecks(LaunchCheckOptions options, std::shared_ptr<Provider> provider)
    : options_(std::move(options)),
      provider_(std::move(provider)),
      probe_(options_.port_probe       ? options_.port_probe
             : provider_->port_probe() ? provider_->port_probe()
                                       : std::make_shared<TcpPortProbe>()) {}

double LaunchChecks::now() const {
  if (options_.now) return options_.now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void LaunchChecks::pause(double seconds, const std::string& label, const ProgressCallback& on_progress) const {
  if (options_.sleep) {
    options_.sleep(seconds);
    return;
  }
  // A pause of 0.6 s sleeps 0.25, 0.25 and 0.1 s, calling `on_progress` before each slice so that
  // a cancellation thrown there ends the wait early. An injected sleep gets the whole pause in one
  // call, without those callbacks.
  for (double left = seconds; left > 0; left -= PAUSE_SLICE_S) {
    if (on_progress) on_progress(label, 0.0);
    sleep_seconds(std::min(left, PAUSE_SLICE_S));
  }
}

CheckReport LaunchChecks::check(const SourceServer& server, const std::string& instance_id,
                                const std::string& address, const ProgressCallback& on_progress, const Note& note) {
  CheckReport report;
  if (!enabled()) return report;
  report.failure = check_status(instance_id, on_progress, report);
  if (report.failure) return report;
  const std::vector<int> ports = ports_to_check(server, options_.os_ports);
  if (ports.empty()) return report;
  // The passed status checks stay in the report even though the missing address fails the server.
  if (address.empty()) {
    report.failure = ports_text(ports) + " not checked: the instance has no address";
    return report;
  }
  report.failure = check_ports(ports, address, on_progress, note, report);
  return report;
}

std::optional<std::string> LaunchChecks::check_status(const std::string& instance_id,
                                                      const ProgressCallback& on_progress, CheckReport& report) {
  // The wait reports only labels: the server's progress stays as its state set it.
  const ProgressCallback labels = [&on_progress](const std::string& label, double) {
    if (on_progress) on_progress(label, 0.0);
  };
  const InstanceStatus status = provider_->wait_for_status_checks(instance_id, labels, options_.status_timeout_s);
  if (!status.passed()) return status_failure(status, options_.status_timeout_s);
  report.passed.push_back("status checks 2/2 passed");
  return std::nullopt;
}

std::optional<std::string> LaunchChecks::check_ports(const std::vector<int>& ports, const std::string& address,
                                                     const ProgressCallback& on_progress, const Note& note,
                                                     CheckReport& report) {
  // One deadline covers all ports and rounds together; a negative time-out counts as zero, which
  // still leaves one round.
  const double deadline = now() + std::max(0.0, options_.port_timeout_s);
  std::vector<int> closed = ports;
  while (true) {
    std::vector<int> still_closed;
    for (const int port : closed) {
      if (on_progress) on_progress(fmt::format("waiting for port {} at {}", port, address), 0.0);
      // With the default limit of 3 s, 10 s left gives an attempt of 3 s, 1.2 s left gives 1.2 s,
      // and a deadline already past gives 0.5 s, so each port of a round gets a real try.
      const double attempt = std::clamp(deadline - now(), 0.5, options_.port_attempt_s);
      if (probe_->answers(address, port, attempt)) {
        // Set for the whole run: one answer on any server shows that this machine can reach the
        // subnet, and later failures are then reported as plain time-outs.
        port_answered_ = true;
        report.passed.push_back(fmt::format("port {} open at {}", port, address));
      } else {
        still_closed.push_back(port);
      }
    }
    // Only the ports still closed are tried again, so an open port adds a single line to the
    // report.
    closed = std::move(still_closed);
    if (closed.empty()) return std::nullopt;
    // Once no port of the run has ever answered and that was said, waiting
    // out the time-out again tells nothing more.
    const bool hopeless = unreachable_told_ && !port_answered_;
    const double left = deadline - now();
    if (left <= 0 || hopeless) break;
    // The pause is cut to the time left, so the last round starts at about the deadline instead of
    // being skipped.
    pause(std::min(options_.port_retry_s, left), fmt::format("waiting for {} at {}", ports_text(closed), address),
          on_progress);
  }
  std::string failure = fmt::format("{} closed at {}", ports_text(closed), address);
  if (!port_answered_) {
    // The exchange lets exactly one of several workers failing together see false and give the
    // warning; the others refer to it.
    if (!unreachable_told_.exchange(true)) {
      note(UNREACHABLE_WARNING, LogLevel::WARNING);
      return failure + " after " + check_duration_text(std::max(0.0, options_.port_timeout_s));
    }
    return failure + " (this machine reaches no launched instance; see the warning above)";
  }
  // The text names the configured time-out, not the time measured.
  return failure + " after " + check_duration_text(std::max(0.0, options_.port_timeout_s));
}

}  // namespace varnmoor
