// What `agents` and `run --push-agents` share: the host login options, where
// the passwords come from, the installer location, and the rollout built from
// them (over SSH/WinRM for a live account, simulated hosts otherwise).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_rollout/rollout.h"
#include "arguments.h"
#include "models/source_server.h"
#include "orchestrator/orchestrator.h"

namespace varnmoor::cli {

inline constexpr const char* SSH_PASSWORD_VARIABLE = "VARNMOOR_SSH_PASSWORD";
inline constexpr const char* WINRM_PASSWORD_VARIABLE = "VARNMOOR_WINRM_PASSWORD";

// --ssh-user, --ssh-key, --winrm-user, --winrm-http, --agent-role, --agent-installer-url.
std::vector<OptionSyntax> agent_rollout_options();

// The installer location template: --agent-installer-url, else the saved
// setting "agent_installer_url", else the region's public location.
std::string installer_url_template(const ParsedArgs& args);

// The rollout for `servers` (their systems decide which passwords are asked).
// Live: over SSH and WinRM, probing `endpoint_url` where one is set.
// Simulated: hosts that answer without any connection, some failing with
// `failure_rate`.
std::shared_ptr<agent_rollout::AgentRollout> make_rollout(const ParsedArgs& args, std::shared_ptr<Provider> provider,
                                                          const std::string& region,
                                                          const std::optional<std::string>& endpoint_url,
                                                          const std::vector<SourceServer>& servers, int concurrency,
                                                          double failure_rate);

// Makes the run push the agent through `rollout` (run --push-agents).
void push_agents_in_run(OrchestratorOptions& options, std::shared_ptr<agent_rollout::AgentRollout> rollout);

}  // namespace varnmoor::cli
