// varnmoor-cli agents: the replication agent's prerequisite check and its
// install on the project's MGN servers, over SSH (Linux) and WinRM (Windows).

#include <iostream>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent_options.h"
#include "commands.h"
#include "live_session.h"
#include "orchestrator/project_lock.h"

namespace varnmoor::cli {

namespace {

using agent_rollout::HostOutcome;
using agent_rollout::HostStep;

// The project's MGN servers in the waves and with the host names asked for.
std::vector<SourceServer> agent_servers(const ParsedArgs& args, const MigrationProject& project) {
  std::vector<SourceServer> servers = selected_servers(args, project.servers);
  std::erase_if(servers, [](const SourceServer& server) { return server.method != MigrationMethod::MGN; });
  return in_run_order(servers);
}

std::string outcome_line(const HostOutcome& outcome) {
  switch (outcome.step) {
    case HostStep::CHECKED: {
      std::vector<std::string> names;
      for (const auto& check : outcome.checks) names.push_back(check.name);
      return fmt::format("{:<24} ok         {}", outcome.hostname, fmt::join(names, ", "));
    }
    case HostStep::SKIPPED:
      return fmt::format("{:<24} skipped    MGN source server {} ({})", outcome.hostname,
                         outcome.mgn_source_server_id, outcome.reason);
    case HostStep::INSTALLED:
      return fmt::format("{:<24} installed  MGN source server {}", outcome.hostname, outcome.mgn_source_server_id);
    case HostStep::FAILED:
      break;
  }
  return fmt::format("{:<24} FAILED     {}", outcome.hostname, outcome.reason);
}

bool install_confirmed(const ParsedArgs& args, std::size_t count) {
  return confirmed_on_terminal(
      args, fmt::format("Install the replication agent on {} host(s)?", count),
      fmt::format("installing the replication agent on {} host(s) needs a confirmation, and standard input is not "
                  "a terminal to ask on; pass --yes to install anyway",
                  count));
}

int run_agents(const ParsedArgs& args) {
  const bool check = args.flag("check");
  const bool install = args.flag("install");
  if (check == install) throw UsageError("'agents' needs one of --check and --install");
  if (check && args.flag("reinstall")) throw UsageError("--reinstall applies to --install only");
  if (!args.flag("live")) {
    for (const char* name : {"profile", "endpoint-url", "ca-bundle", "poll-interval"}) {
      if (args.value(name)) throw UsageError(fmt::format("--{} is a live option; add --live", name));
    }
  }
  const int concurrency = args.whole("concurrency", 1, 256).value_or(agent_rollout::DEFAULT_ROLLOUT_CONCURRENCY);
  const double failure_rate = args.real("failure-rate", 0.0, 1.0).value_or(0.0);
  if (args.flag("live") && args.value("failure-rate")) throw UsageError("--failure-rate applies to simulated hosts only");

  const std::string& path = args.positionals[0];
  std::optional<ProjectLock> lock;
  if (install) {
    try {
      lock.emplace(path);
    } catch (const ProjectLocked& held) {
      std::cerr << "varnmoor-cli: cannot start: " << held.what() << "\n";
      return EXIT_PROBLEMS;
    }
  }
  MigrationProject project = load_project_file(path);
  std::vector<SourceServer> servers = agent_servers(args, project);
  if (servers.empty()) {
    std::cout << "No MGN server to " << (check ? "check" : "install the agent on") << ".\n";
    return EXIT_OK;
  }

  const std::string& region = project.target.region;
  std::shared_ptr<Provider> provider;
  std::optional<std::string> endpoint_url;
  if (args.flag("live")) {
    LiveSession session = resolve_live_session(args, region);
    endpoint_url = session.options.transport.endpoint_url;
    provider = live_account(session);
  } else {
    provider = simulated_account(region, 0.0, 1000.0);
  }
  if (install && !install_confirmed(args, servers.size())) {
    std::cerr << "Not installed: the install was not confirmed.\n";
    return EXIT_PROBLEMS;
  }
  const auto rollout = make_rollout(args, provider, region, endpoint_url, servers, concurrency, failure_rate);

  std::mutex output_mutex;
  const auto report = [&output_mutex](const HostOutcome& outcome) {
    const std::lock_guard hold(output_mutex);
    std::cout << outcome_line(outcome) << "\n";
    if (!outcome.installer_output.empty()) {
      std::cout << "    installer output:\n";
      std::string_view rest = outcome.installer_output;
      while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::cout << "      " << rest.substr(0, end) << "\n";
        rest.remove_prefix(std::min(end + 1, rest.size()));
      }
    }
    for (const auto& result : outcome.checks) {
      if (!result.passed) std::cout << "    " << result.name << ": " << result.detail << "\n";
    }
    std::cout << std::flush;
  };
  const std::vector<HostOutcome> outcomes = check ? rollout->check_all(servers, report) : rollout->install_all(servers, report);

  std::size_t failed = 0;
  for (const auto& outcome : outcomes) failed += outcome.ok() ? 0 : 1;
  std::cout << fmt::format("Summary: {} host(s): {} {}, {} failed\n", outcomes.size(), outcomes.size() - failed,
                           check ? "passed" : "installed or registered", failed);
  if (install) {
    for (auto& kept : project.servers) {
      for (const auto& done : servers) {
        if (done.uid() == kept.uid()) kept.run = done.run;
      }
    }
    write_project(project, path);
    std::cerr << "Project saved to " << path << "\n";
  }
  provider->close();
  return failed == 0 ? EXIT_OK : EXIT_PROBLEMS;
}

}  // namespace

Command agents_command() {
  std::vector<OptionSyntax> options{
      {.name = "check", .help = "check the agent's prerequisites on each host; installs nothing"},
      {.name = "install", .help = "check, then install the agent where the check passes"},
      WAVE_OPTION,
      {.name = "only", .value_name = "HOST,...", .help = "only these host names"},
      {.name = "reinstall", .help = "install also where MGN already lists the host"},
      {.name = "concurrency", .value_name = "N", .help = "hosts at once (default 8)"},
      {.name = "failure-rate", .value_name = "R", .help = "simulated: share of hosts failing a check (default 0)"},
      {.name = "yes", .short_name = 'y', .help = "install without asking for confirmation"},
      LIVE_OPTION};
  for (auto& option : agent_rollout_options()) options.push_back(std::move(option));
  for (auto& option : live_connection_options()) options.push_back(std::move(option));
  options.push_back(
      {.name = "poll-interval", .value_name = "S", .help = "live: seconds between polls (default 5, at least 1)"});
  return {{.name = "agents",
           .arguments = "PROJECT",
           .summary =
               "Check the replication agent's prerequisites on the project's MGN servers, or install it.\n"
               "Connects to each host over SSH (Linux) or WinRM (Windows) as discovery does. --check reports\n"
               "per host: login, root or passwordless sudo (administrator on Windows), free space (2 GB on /,\n"
               "0.5 GB on /tmp; 2 GB on the system drive), 300 MB of free memory, Python (Linux), TCP 443 to\n"
               "the region's MGN and S3 endpoints (the configured endpoint where one is set) and the\n"
               "installer's download location; it installs nothing and sends nothing to AWS. --install runs\n"
               "the check, then the installer unattended with one-hour keys (GetSessionToken, or AssumeRole\n"
               "of --agent-role), waits until MGN lists the host and records its source server id; a host\n"
               "MGN already lists is skipped unless --reinstall. Without --live the hosts are simulated.\n"
               "Passwords: VARNMOOR_SSH_PASSWORD and VARNMOOR_WINRM_PASSWORD, else asked on the terminal.\n"
               "Exit status 1 when any host fails.",
           .min_positionals = 1,
           .max_positionals = 1,
           .options = std::move(options)},
          run_agents};
}

}  // namespace varnmoor::cli
