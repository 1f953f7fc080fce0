// The engine's side of the launch checks: which instance is checked, what
// its record and log keep of the checks it passed, and how a failed one ends
// the server.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "orchestrator/orchestrator.h"

namespace varnmoor {

std::string Orchestrator::check_launched(SourceServer& server, const std::string& role,
                                         const std::string& instance_id, const std::shared_ptr<Flag>& flag) {
  if (!checks_.enabled() || instance_id.empty()) return {};
  // Ports are checked at the private address; at the public one when it has only that.
  const std::string& address =
      server.run->target_private_ip.empty() ? server.run->target_public_ip : server.run->target_private_ip;
  const ProgressCallback on_progress = [this, &server, flag](const std::string& label, double) {
    if (flag && flag->is_set()) throw AWSError("cancelled by operator", CODE_CANCELLED);
    check_cancel(server);
    const std::string detail = to_string(server.state) + " - " + label;
    if (server.run->status_detail == detail) return;
    server.run.edit().status_detail = detail;
    emit_server(server);
  };
  const auto note = [this](const std::string& message, LogLevel level) { log(message, level); };
  const CheckReport report = checks_.check(server, instance_id, address, on_progress, note);

  const std::string who = role + " " + instance_id;
  for (const std::string& line : report.passed) {
    // A resumed step checks its instance again: a check it passed before stays one line.
    const std::string entry = who + ": " + line;
    const auto& kept = server.run->launch_checks;
    if (std::find(kept.begin(), kept.end(), entry) == kept.end()) server.run.edit().launch_checks.push_back(entry);
    log(entry, LogLevel::SUCCESS, server);
  }
  emit_server(server);
  if (report.failure) throw AWSError(who + ": " + *report.failure, CODE_CHECK_FAILED);
  return fmt::format("{}", fmt::join(report.passed, ", "));
}

bool Orchestrator::test_instance_passes(SourceServer& server, const std::string& instance_id,
                                        const std::shared_ptr<Flag>& flag, std::string& checks) {
  try {
    checks = check_launched(server, "test instance", instance_id, flag);
    return true;
  } catch (const AWSError& failure) {
    if (failure.code() != CODE_CHECK_FAILED) throw;
    // Kept as it is, for the operator to look into; no cutover follows.
    server.run.edit().last_error = "[" + failure.code() + "] " + failure.what();
    const std::string kept = "test instance " + instance_id + " kept for inspection";
    set_state(server, ServerState::TEST_FAILED, server.run->last_error + "; " + kept, server.progress);
    log("TEST FAILED: " + server.run->last_error + "; " + kept, LogLevel::ERROR, server);
    return false;
  }
}

}  // namespace varnmoor
