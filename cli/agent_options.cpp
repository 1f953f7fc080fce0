#include "agent_options.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include <fmt/format.h>

#include "agent_rollout/simulated_host.h"
#include "credentials_store/credentials_store.h"
#include "credentials_store/installer_setting.h"
#include "util/text.h"

namespace varnmoor::cli {

namespace {

// Seconds for the connection and login, and for each quiet stretch of a script.
constexpr double CONNECT_TIMEOUT_S = 20;
constexpr double QUIET_TIMEOUT_S = 120;

// A password read from the terminal with its echo off; empty without a terminal.
std::string ask_password(const std::string& question) {
  if (::isatty(STDIN_FILENO) != 1) return {};
  std::cerr << question << std::flush;
  termios old_mode{};
  const bool have_mode = tcgetattr(STDIN_FILENO, &old_mode) == 0;
  if (have_mode) {
    termios quiet = old_mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string answer;
  if (!std::getline(std::cin, answer)) answer.clear();
  if (have_mode) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_mode);
  std::cerr << "\n";
  answer.resize(trim_end(answer, "\r").size());
  return answer;
}

std::string password_from(const char* variable, const std::string& question) {
  if (const char* value = std::getenv(variable); value != nullptr) return value;
  return ask_password(question);
}

}  // namespace

std::vector<OptionSyntax> agent_rollout_options() {
  return {{.name = "ssh-user", .value_name = "U", .help = "SSH login where the server names no login_user"},
          {.name = "ssh-key", .value_name = "FILE", .help = "SSH private key (default: the SSH agent's and ~/.ssh's)"},
          {.name = "winrm-user", .value_name = "U", .help = "WinRM login (DOMAIN\\user) where none is named"},
          {.name = "winrm-http", .help = "WinRM over plain HTTP (5985, NTLM) instead of HTTPS (5986)"},
          {.name = "agent-role", .value_name = "ARN", .help = "role whose one-hour keys the installer gets"},
          {.name = "agent-installer-url", .value_name = "URL",
           .help = "installer location, {region} replaced (saved setting: agent_installer_url)"}};
}

std::string installer_url_template(const ParsedArgs& args) {
  if (const auto url = args.value("agent-installer-url")) {
    if (!url->starts_with("https://") && !url->starts_with("http://")) {
      throw UsageError("--agent-installer-url must be an http(s) address, not '" + *url + "'");
    }
    return *url;
  }
  return credentials_store::agent_installer_url_setting(credentials_store::load_settings(), DEFAULT_AGENT_INSTALLER_URL);
}

std::shared_ptr<agent_rollout::AgentRollout> make_rollout(const ParsedArgs& args, std::shared_ptr<Provider> provider,
                                                          const std::string& region,
                                                          const std::optional<std::string>& endpoint_url,
                                                          const std::vector<SourceServer>& servers, int concurrency,
                                                          double failure_rate) {
  agent_rollout::RolloutSettings settings;
  settings.region = region;
  settings.installer_url_template = installer_url_template(args);
  settings.endpoint_url = endpoint_url;
  settings.concurrency = concurrency;
  settings.reinstall = args.flag("reinstall");
  settings.agent_role_arn = args.value("agent-role").value_or("");
  settings.logins.ssh_user = args.value("ssh-user").value_or("");
  settings.logins.ssh_key_file = args.value("ssh-key").value_or("");
  settings.logins.winrm_user = args.value("winrm-user").value_or("");
  settings.logins.winrm_https = !args.flag("winrm-http");
  provider->set_agent_installer_url(settings.installer_url_template);

  agent_rollout::AgentHostConnector connector;
  if (provider->is_simulated()) {
    connector = agent_rollout::simulated_connector(agent_rollout::agent_service_endpoints(region, endpoint_url),
                                                   failure_rate);
  } else {
    const bool any_linux = std::any_of(servers.begin(), servers.end(), [](const auto& s) { return !s.is_windows(); });
    const bool any_windows = std::any_of(servers.begin(), servers.end(), [](const auto& s) { return s.is_windows(); });
    if (any_linux) {
      settings.logins.ssh_password =
          password_from(SSH_PASSWORD_VARIABLE, "SSH password (empty: the SSH agent's and ~/.ssh's keys only): ");
    }
    if (any_windows) {
      settings.logins.winrm_password = password_from(WINRM_PASSWORD_VARIABLE, "WinRM password: ");
      if (settings.logins.winrm_password.empty()) {
        throw UsageError(fmt::format("the Windows servers need a WinRM password: set {} or run on a terminal",
                                     WINRM_PASSWORD_VARIABLE));
      }
    }
    connector = agent_rollout::network_connector(CONNECT_TIMEOUT_S, QUIET_TIMEOUT_S);
  }
  return std::make_shared<agent_rollout::AgentRollout>(std::move(provider), std::move(settings), std::move(connector));
}

void push_agents_in_run(OrchestratorOptions& options, std::shared_ptr<agent_rollout::AgentRollout> rollout) {
  options.push_agent = agent_rollout::run_agent_push(std::move(rollout));
}

}  // namespace varnmoor::cli
