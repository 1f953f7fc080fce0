#include "discovery/scan.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "discovery/probe_parsers.h"
#include "discovery/probes.h"
#include "discovery/ssh_session.h"
#include "discovery/tcp_connect.h"
#include "discovery/text.h"
#include "discovery/winrm_client.h"
#include "provider/aws_error.h"
#include "util/text.h"
#include "util/thread_annotations.h"
#include "util/worker_pool.h"

namespace varnmoor {

namespace dt = discovery_text;

namespace scan_detail {

bool is_windows_port(int port) { return port == 5985 || port == 5986; }

bool looks_windows(std::string_view text) {
  const std::string lower = ascii_lower(text);
  return lower.find("not recognized") != std::string::npos || lower.find("command not found") != std::string::npos;
}

std::string winrm_endpoint(const ScanTarget& target) {
  const std::string scheme = target.port == 5986 ? "https" : "http";
  return scheme + "://" + target.host + ":" + std::to_string(target.port) + "/wsman";
}

}  // namespace scan_detail

namespace {

using scan_detail::is_windows_port;
using scan_detail::looks_windows;

constexpr std::size_t ERROR_EXCERPT = 200;

// A POSIX single-quoted string cannot hold a single quote, so each one closes the string, adds a
// double-quoted quote and reopens it: a'b becomes 'a'"'"'b'. The rest, such as the $ of the
// PowerShell variables, reaches the remote command unexpanded.
std::string posix_single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\"'\"'";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string excerpt(std::string_view bytes) { return dt::first_chars(dt::decode_utf8_lenient(bytes), ERROR_EXCERPT); }

SourceServer scan_over_winrm(const ScanTarget& target, const std::string& address, double timeout) {
  WinRMOptions options;
  options.endpoint = scan_detail::winrm_endpoint(target);
  options.username = target.username;
  options.password = target.password;
  // The cast drops fractions, so 0.5 would become 0 without the lower bound of 1. The read limit
  // is set later, 17 seconds against 12 by default, so that the operation limit runs out first.
  options.operation_timeout_s = std::max(1, static_cast<int>(timeout));
  options.read_timeout_s = timeout + 5.0;
  WinRMClient client(std::move(options));
  const CommandOutput result = client.run_powershell(WINDOWS_PROBE);
  if (result.exit_status != 0) {
    throw DiscoveryError("WinRM error " + std::to_string(result.exit_status) + ": " + excerpt(result.err));
  }
  return parse_windows(dt::decode_utf8_lenient(result.out), target, address);
}

SourceServer scan_over_ssh(const ScanTarget& target, const std::string& address, bool windows, double timeout) {
  if (!HAVE_SSH_CLIENT) {
    throw DiscoveryError(std::string(SSH_CLIENT_LIBRARY) + " is not installed - run: " +
                         std::string(SSH_CLIENT_INSTALL));
  }
  SshSession session(target, timeout);
  const CommandOutput linux_probe = session.execute(LINUX_PROBE, timeout);
  const std::string out = dt::decode_utf8_lenient(linux_probe.out);
  const std::string err = dt::decode_utf8_lenient(linux_probe.err);
  if (out.find("@@END@@") != std::string::npos) return parse_linux(out, target, address);
  if (windows || looks_windows(out + err)) {
    const CommandOutput fallback = session.execute(powershell_fallback_command(), timeout);
    const std::string windows_out = dt::decode_utf8_lenient(fallback.out);
    if (windows_out.find("@@END@@") != std::string::npos) return parse_windows(windows_out, target, address);
  }
  throw DiscoveryError("probe failed: " + dt::first_chars(err.empty() ? out : err, ERROR_EXCERPT));
}

// Completion count of one scan, shared with its workers.
struct ScanState {
  explicit ScanState(std::size_t targets) : found(targets) {}
  Mutex mutex;
  CondVar all_done;
  std::vector<std::optional<SourceServer>> found GUARDED_BY(mutex);
  std::size_t finished GUARDED_BY(mutex) = 0;
};

void report(const ScanProgress& on_progress, const std::string& host, std::string_view status,
            const std::optional<SourceServer>& server, const std::optional<std::string>& error) {
  if (!on_progress) return;
  try {
    on_progress(host, status, server, error);
  } catch (...) {
    // A failing observer must not cost the host its result.
  }
}

}  // namespace

std::string powershell_fallback_command() {
  return "powershell -NoProfile -Command " + posix_single_quoted(WINDOWS_PROBE);
}

SourceServer scan_target(const ScanTarget& target, double timeout) {
  const std::string address = target.host;
  const bool windows = is_windows_port(target.port) || ascii_lower(target.os_hint) == "windows";
  if (windows && HAVE_WINRM) return scan_over_winrm(target, address, timeout);
  return scan_over_ssh(target, address, windows, timeout);
}

std::vector<SourceServer> scan_targets(const std::vector<ScanTarget>& targets, const ScanOptions& options) {
  if (targets.empty()) return {};
  auto state = std::make_shared<ScanState>(targets.size());
  {
    WorkerPool pool(std::max(1, options.concurrency), "discovery");
    for (std::size_t index = 0; index < targets.size(); ++index) {
      // Each task owns copies, so nothing it touches can go away under it.
      pool.submit([state, index, target = targets[index], timeout = options.timeout,
                   on_progress = options.on_progress] {
        report(on_progress, target.host, SCAN_CONNECTING, std::nullopt, std::nullopt);
        std::optional<SourceServer> server;
        try {
          server = scan_target(target, timeout);
          report(on_progress, target.host, SCAN_OK, server, std::nullopt);
        } catch (const std::exception& error) {
          report(on_progress, target.host, SCAN_ERROR, std::nullopt, describe_failure(error));
        } catch (...) {
          report(on_progress, target.host, SCAN_ERROR, std::nullopt, std::string("Error: unknown failure"));
        }
        const MutexLock lock(state->mutex);
        state->found[index] = std::move(server);
        ++state->finished;
        state->all_done.notify_all();
      });
    }
    pool.shutdown();
  }
  MutexLock lock(state->mutex);
  while (state->finished != state->found.size()) state->all_done.wait(state->mutex);
  std::vector<SourceServer> servers;
  for (auto& server : state->found) {
    if (server) servers.push_back(std::move(*server));
  }
  return servers;
}

// The connection is closed as soon as it opens. Only TcpConnectError means false; other exceptions
// pass to the caller.
bool tcp_probe(const std::string& host, int port, double timeout) {
  try {
    ::close(connect_tcp(host, port, deadline_in(timeout)));
    return true;
  } catch (const TcpConnectError&) {
    return false;
  }
}

}  // namespace varnmoor
