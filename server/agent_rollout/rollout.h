// The replication agent onto source hosts: the prerequisite check, then the
// unattended install with temporary keys, then the wait until MGN lists the
// host, on several hosts at a time.
//
// check_all and install_all block their caller until every host is done; they
// run their own worker pool and call `on_host` on those workers, so the
// callback must be thread-safe. install_host is for one host on the caller's
// thread (a run's worker). Nothing here logs a key or a password: the
// installer's output is redacted before it is handed on.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_rollout/agent_host.h"
#include "agent_rollout/prerequisites.h"
#include "provider/provider.h"
#include "util/thread_annotations.h"

namespace varnmoor::agent_rollout {

inline constexpr int DEFAULT_ROLLOUT_CONCURRENCY = 8;

struct RolloutSettings {
  std::string region = "us-east-1";
  std::string installer_url_template = DEFAULT_AGENT_INSTALLER_URL;
  std::optional<std::string> endpoint_url;  // the configured AWS endpoint: the host must reach it instead
  HostLogins logins;
  int concurrency = DEFAULT_ROLLOUT_CONCURRENCY;  // below 1 runs one worker
  bool reinstall = false;                         // install also where MGN already lists the host
  std::string agent_role_arn;                     // the role whose keys the installer gets; empty: a session token
  double registration_timeout = AGENT_TIMEOUT_S;
};

enum class HostStep { CHECKED, SKIPPED, INSTALLED, FAILED };

struct HostOutcome {
  std::string uid;
  std::string hostname;
  HostStep step = HostStep::FAILED;
  std::vector<PrerequisiteResult> checks;  // empty when the host could not be checked
  std::string reason;                      // why it failed or was skipped
  std::string mgn_source_server_id;        // of an installed or skipped host
  std::string installer_output;            // redacted and bounded; empty when it did not run

  bool ok() const { return step != HostStep::FAILED; }
  // The record's words: "agent installed", "agent install failed: <reason>", ...
  std::string status_text() const;
};

using OutcomeCallback = std::function<void(const HostOutcome& outcome)>;
using LogLine = std::function<void(const std::string& line)>;

class AgentRollout {
 public:
  AgentRollout(std::shared_ptr<Provider> provider, RolloutSettings settings, AgentHostConnector connector);

  const RolloutSettings& settings() const { return settings_; }

  // Checks one host; never throws for the host's sake.
  HostOutcome check_host(const SourceServer& server) const;
  // Checks, then installs where every check passed; with `wait_for_registration`
  // waits until MGN lists the host and records its id in `server`.
  HostOutcome install_host(SourceServer& server, bool wait_for_registration, const LogLine& log = {});

  std::vector<HostOutcome> check_all(const std::vector<SourceServer>& servers, const OutcomeCallback& on_host = {}) const;
  // Installs on every server that MGN does not list yet (all with
  // settings.reinstall); servers it installed on or found get their MGN id.
  std::vector<HostOutcome> install_all(std::vector<SourceServer>& servers, const OutcomeCallback& on_host = {});

 private:
  CheckSettings check_settings(const SourceServer& server) const;
  // The installer's keys, made once and shared until they are close to their end.
  Credentials installer_keys() EXCLUDES(keys_mutex_);

  std::shared_ptr<Provider> provider_;
  RolloutSettings settings_;
  AgentHostConnector connector_;

  Mutex keys_mutex_;
  std::optional<Credentials> keys_ GUARDED_BY(keys_mutex_);
  std::chrono::steady_clock::time_point keys_made_ GUARDED_BY(keys_mutex_){};
};

// What a run calls for an MGN server in "Agent installing" (the run's
// push_agent): check and install through `rollout`, leaving the wait for the
// registration to the run. Throws AWSError "AgentInstallFailed" with the reason.
std::function<void(SourceServer&, const std::function<void(const std::string&)>&)> run_agent_push(
    std::shared_ptr<AgentRollout> rollout);

}  // namespace varnmoor::agent_rollout
