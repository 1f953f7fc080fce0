/*
 * Checks source hosts and puts the replication agent on them, carrying the result of each in a
 * HostOutcome. check_host turns one script's output into a verdict, and install_host starts with
 * that check, so nothing is installed on a host that falls short. The two batch methods spread
 * these calls over a worker pool and block until the last host is done. Workers share the
 * provider, the settings, the connector and the cached installer keys; the keys are the part that
 * changes and sit behind a mutex. Failures of a host are recorded in its outcome, and
 * run_agent_push turns them back into an exception for a run.
 */
#include "agent_rollout/rollout.h"

#include <latch>

#include "agent_rollout/host_facts.h"
#include "agent_rollout/installer_script.h"
#include "discovery/text.h"
#include "provider/aws_error.h"
#include "provider/source_match.h"
#include "util/text.h"
#include "util/worker_pool.h"

namespace varnmoor::agent_rollout {

namespace {

// Keys of one hour are handed out for this long, so that an install started
// with them has most of an hour left.
constexpr std::chrono::minutes KEYS_REUSED_FOR{40};
constexpr std::size_t MAX_REASON_CHARS = 500;

// Decodes before cutting, so the limit counts characters of decoded text and not the raw bytes a
// host sent.
std::string cut(const std::string& text) {
  return discovery_text::first_chars(discovery_text::decode_utf8_lenient(text), MAX_REASON_CHARS);
}

// MGN can list a server before any agent runs on it, so being listed is not enough. A missing,
// empty or non-string state counts as not registered, which leads to an install rather than a
// skip.
bool registered(const Json& item) {
  const auto life = item.find("lifeCycle");
  if (life == item.end() || !life->is_object()) return false;
  const auto state = life->find("state");
  if (state == life->end() || !state->is_string()) return false;
  const std::string value = state->get<std::string>();
  return !value.empty() && value != "PENDING_INSTALLATION" && value != "DISCOVERED";
}

std::string source_id(const Json& item) {
  const auto id = item.find("sourceServerID");
  return id != item.end() && id->is_string() ? id->get<std::string>() : std::string();
}

// Runs `task(i)` for every i below `count`, `concurrency` at a time, and returns when all are done.
void for_each_host(std::size_t count, int concurrency, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  // A concurrency of 0 or less still gets one worker; with none the latch would never open.
  WorkerPool pool(std::max(1, concurrency), "agents");
  std::latch done(static_cast<std::ptrdiff_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    pool.submit([&task, &done, i] {
      task(i);
      done.count_down();
    });
  }
  // The tasks hold references to `task` and `done`, so this frame must stay until the last
  // count_down.
  done.wait();
  pool.shutdown();
}

}  // namespace

// Only a failure shows its reason here; the reason of a skipped host stays in the outcome.
std::string HostOutcome::status_text() const {
  switch (step) {
    case HostStep::CHECKED:
      return "agent prerequisites met";
    case HostStep::SKIPPED:
      return "agent already registered";
    case HostStep::INSTALLED:
      return "agent installed";
    case HostStep::FAILED:
      break;
  }
  return "agent install failed: " + reason;
}

AgentRollout::AgentRollout(std::shared_ptr<Provider> provider, RolloutSettings settings, AgentHostConnector connector)
    : provider_(std::move(provider)), settings_(std::move(settings)), connector_(std::move(connector)) {}

CheckSettings AgentRollout::check_settings(const SourceServer& server) const {
  return {agent_service_endpoints(settings_.region, settings_.endpoint_url),
          agent_installer_file_url(settings_.region, settings_.installer_url_template, server.is_windows())};
}

HostOutcome AgentRollout::check_host(const SourceServer& server) const {
  HostOutcome outcome{.uid = server.uid(), .hostname = server.hostname};
  // Built outside the try: it depends on the settings and the platform, not on the host's answer.
  const CheckSettings settings = check_settings(server);
  try {
    const std::unique_ptr<AgentHost> host = connector_(server, settings_.logins);
    const bool windows = server.is_windows();
    const CommandOutput output =
        host->run_script(windows ? windows_check_script(settings) : linux_check_script(settings));
    // The script's exit status is not consulted. A script that stops halfway shows up as facts it
    // did not report, and those fail their checks.
    outcome.checks = evaluate_prerequisites(parse_host_facts(output.out), windows, settings);
  } catch (const std::exception& error) {
    // An exception from connecting, running or evaluating becomes one failed "login" check, so the
    // outcome always has something to summarize.
    outcome.checks = {{"login", false, cut(error.what())}};
  }
  const bool passed = all_passed(outcome.checks);
  outcome.step = passed ? HostStep::CHECKED : HostStep::FAILED;
  // The prefix is added after the cut, so this reason can reach 523 characters: 23 for the prefix
  // and 500 for the summary.
  if (!passed) outcome.reason = "prerequisites not met: " + cut(failed_summary(outcome.checks));
  return outcome;
}

Credentials AgentRollout::installer_keys() {
  // The lock is held during the provider call, so workers that start together wait for one pair of
  // keys instead of each asking for their own. If the call throws, the cache stays as it was and
  // the next caller tries again.
  const MutexLock lock(keys_mutex_);
  const auto now = std::chrono::steady_clock::now();
  // Keys made at minute 0 still serve a request at minute 40 and are replaced at minute 41. The
  // age counts from before the request, so a slow answer makes them look older, not younger.
  if (!keys_ || now - keys_made_ > KEYS_REUSED_FOR) {
    keys_ = provider_->agent_installation_keys(settings_.agent_role_arn);
    keys_made_ = now;
  }
  return *keys_;
}

HostOutcome AgentRollout::install_host(SourceServer& server, bool wait_for_registration, const LogLine& log) {
  HostOutcome outcome = check_host(server);
  if (!outcome.ok()) return outcome;
  // Returns a copy of the outcome, so a failure keeps the checks and the installer output gathered
  // up to then.
  const auto fail = [&outcome](const std::string& reason) {
    outcome.step = HostStep::FAILED;
    outcome.reason = cut(reason);
    return outcome;
  };
  Credentials keys;
  try {
    keys = installer_keys();
  } catch (const std::exception& error) {
    const auto* aws = dynamic_cast<const AWSError*>(&error);
    return fail("no temporary keys for the installer: " + (aws ? aws->display() : std::string(error.what())));
  }
  const InstallSettings install{settings_.region,
                                agent_installer_file_url(settings_.region, settings_.installer_url_template,
                                                         server.is_windows()),
                                keys};
  CommandOutput output;
  try {
    // A second connection: the one check_host opened ended with that call.
    const std::unique_ptr<AgentHost> host = connector_(server, settings_.logins);
    output = host->run_script(server.is_windows() ? windows_install_script(install) : linux_install_script(install));
  } catch (const std::exception& error) {
    // A transport error may quote what the host sent back.
    return fail("the install did not finish: " + redact_installer_output(error.what(), keys));
  }
  outcome.installer_output = redact_installer_output(output.out + output.err, keys);
  if (log && !outcome.installer_output.empty()) log("Agent installer output:\n" + outcome.installer_output);
  // Read from the raw standard output, because the redacted copy is bounded and may lack the
  // marker lines.
  const InstallOutcome result = parse_install_output(output.out);
  // Tested before the exit status, so that a failed download is named as the cause.
  if (!result.downloaded) return fail("the host could not download the installer");
  if (!result.succeeded()) {
    return fail(result.installer_exit ? "the installer ended with status " + std::to_string(*result.installer_exit)
                                      : std::string("the installer did not report its end"));
  }
  if (wait_for_registration) {
    try {
      provider_->mgn_wait_for_agent(server, {}, settings_.registration_timeout);
    } catch (const std::exception& error) {
      const auto* aws = dynamic_cast<const AWSError*>(&error);
      return fail("installed, but MGN did not list the host: " + (aws ? aws->display() : std::string(error.what())));
    }
    // The wait stores the id in the server's record; without the wait the outcome's id stays
    // empty.
    outcome.mgn_source_server_id = server.run->mgn_source_server_id;
  }
  outcome.step = HostStep::INSTALLED;
  return outcome;
}

std::vector<HostOutcome> AgentRollout::check_all(const std::vector<SourceServer>& servers,
                                                 const OutcomeCallback& on_host) const {
  // Sized up front so each worker writes only its own element, without a lock, and results keep
  // the order of `servers`.
  std::vector<HostOutcome> outcomes(servers.size());
  for_each_host(servers.size(), settings_.concurrency, [&](std::size_t i) {
    outcomes[i] = check_host(servers[i]);
    if (on_host) on_host(outcomes[i]);
  });
  return outcomes;
}

std::vector<HostOutcome> AgentRollout::install_all(std::vector<SourceServer>& servers, const OutcomeCallback& on_host) {
  // An account that never used MGN answers no listing, and its agents cannot register.
  provider_->mgn_ensure_ready();
  std::vector<Json> listing;
  // With reinstall the listing stays empty, so no host matches and every one goes through
  // install_host.
  if (!settings_.reinstall) listing = provider_->mgn_list_source_servers();
  const SourceServerIndex index(listing);  // hosts by the hundred against an account's listing
  std::vector<HostOutcome> outcomes(servers.size());
  for_each_host(servers.size(), settings_.concurrency, [&](std::size_t i) {
    SourceServer& server = servers[i];
    HostOutcome& outcome = outcomes[i];
    const std::optional<std::size_t> at =
        index.first_match(server.run->mgn_source_server_id, ascii_lower(server.hostname));
    // The index yields positions in `listing`, which must stay unchanged while the workers run.
    const Json* listed = at ? &listing[*at] : nullptr;
    if (listed && registered(*listed)) {
      outcome = {.uid = server.uid(), .hostname = server.hostname, .step = HostStep::SKIPPED,
                 .reason = "MGN already lists it (--reinstall installs anyway)",
                 .mgn_source_server_id = source_id(*listed)};
      server.run.edit().mgn_source_server_id = outcome.mgn_source_server_id;
    } else {
      // Waiting here occupies the worker until the host registers or the timeout ends it, so slow
      // registrations hold back the hosts still queued.
      outcome = install_host(server, /*wait_for_registration=*/true);
    }
    server.run.edit().status_detail = outcome.status_text();
    if (!outcome.ok()) server.run.edit().last_error = outcome.status_text();
    if (on_host) on_host(outcome);
  });
  return outcomes;
}

std::function<void(SourceServer&, const std::function<void(const std::string&)>&)> run_agent_push(
    std::shared_ptr<AgentRollout> rollout) {
  // Captured by value, so the rollout and its cached keys live as long as the returned function.
  return [rollout](SourceServer& server, const std::function<void(const std::string&)>& log) {
    const HostOutcome outcome = rollout->install_host(server, /*wait_for_registration=*/false, log);
    if (!outcome.ok()) throw AWSError(outcome.status_text(), "AgentInstallFailed");
    log("Replication agent installed; waiting for it to register with MGN");
  };
}

}  // namespace varnmoor::agent_rollout
