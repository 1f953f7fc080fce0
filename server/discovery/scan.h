// The discovery scan: probe hosts over SSH (Linux) or WinRM (Windows), several
// at a time, and turn their answers into server records.
//
// scan_targets blocks its caller until every target is done; it runs its own
// worker pool and calls on_progress on those workers, so the callback must hand
// its work to the caller's own thread. No state is kept between calls.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/scan_target.h"
#include "models/source_server.h"

namespace varnmoor {

// Both clients are linked into the program, so both are always there. The texts
// below name them for the operator when a build lacks one.
inline constexpr bool HAVE_SSH_CLIENT = true;
inline constexpr bool HAVE_WINRM = true;
inline constexpr std::string_view SSH_CLIENT_LIBRARY = "libssh";
inline constexpr std::string_view SSH_CLIENT_INSTALL = "sudo apt-get install libssh-4";
inline constexpr std::string_view WINRM_CLIENT_LIBRARY = "libcurl";

// Status words of the progress callback.
inline constexpr std::string_view SCAN_CONNECTING = "connecting";
inline constexpr std::string_view SCAN_OK = "ok";
inline constexpr std::string_view SCAN_ERROR = "error";

inline constexpr int DEFAULT_SCAN_CONCURRENCY = 8;
inline constexpr double DEFAULT_SCAN_TIMEOUT = 12.0;
inline constexpr double TCP_PROBE_TIMEOUT = 3.0;

// (host, status, server on "ok", error text on "error").
using ScanProgress = std::function<void(const std::string& host, std::string_view status,
                                        const std::optional<SourceServer>& server,
                                        const std::optional<std::string>& error)>;

struct ScanOptions {
  int concurrency = DEFAULT_SCAN_CONCURRENCY;  // below 1 runs one worker
  double timeout = DEFAULT_SCAN_TIMEOUT;       // seconds per host operation
  ScanProgress on_progress;                    // optional
};

// The servers found, in target order; failed targets are left out and reported
// as "error" with "<kind>: <message>". Never throws for a single host.
std::vector<SourceServer> scan_targets(const std::vector<ScanTarget>& targets, const ScanOptions& options = {});

// Probes one host. Throws DiscoveryError, SSHError or WinRMError.
SourceServer scan_target(const ScanTarget& target, double timeout = DEFAULT_SCAN_TIMEOUT);

// True when a TCP connection to host:port opened within `timeout` seconds.
bool tcp_probe(const std::string& host, int port, double timeout = TCP_PROBE_TIMEOUT);

// "powershell -NoProfile -Command " + WINDOWS_PROBE quoted for a POSIX shell.
std::string powershell_fallback_command();

namespace scan_detail {
// 5985 and 5986, the WinRM ports.
bool is_windows_port(int port);
// The probe's output and error text look like a Windows shell answered.
bool looks_windows(std::string_view text);
// The WinRM endpoint of a target: https on 5986, http otherwise.
std::string winrm_endpoint(const ScanTarget& target);
}  // namespace scan_detail

}  // namespace varnmoor
