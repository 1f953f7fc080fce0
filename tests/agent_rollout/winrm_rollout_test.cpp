// The rollout over WinRM against the project's loopback WinRM endpoint: the
// check's verdicts from a Windows host's answers, and the install's script
// sent on standard input, never on the command line.
#include <gtest/gtest.h>

#include "../discovery/winrm_server.h"
#include "agent_rollout/installer_script.h"
#include "agent_rollout/rollout.h"
#include "backends/provider_factory.h"
#include "simulator/demo_credentials.h"

namespace varnmoor::agent_rollout {
namespace {

using testing::WinrmOptions;
using testing::WinrmServer;

const std::string M = std::string(FACT_MARKER) + " ";
const std::string I = std::string(INSTALL_MARKER) + " ";

// Passes every Windows check. The reach line has to name the host and port of the endpoint_url set
// in rollout(), since that is the endpoint the check asks about.
std::string healthy_windows() {
  return M + "privilege admin\r\n" + M + "free_system_kb 30000000\r\n" + M + "free_memory_kb 800000\r\n" + M +
         "reach 127.0.0.1:8443 yes\r\n" + M + "download yes\r\n" + M + "end\r\n";
}

// A loopback WinRM server that answers with the given text. The file is written before the server
// is started on it, hence the optional. `dir` is declared before `server` so that the server is
// destroyed first, while its folder still exists.
struct WindowsHost {
  explicit WindowsHost(const std::string& answer) : dir("varnmoor-winrm-host") {
    testing::spit(dir.path / "answer.txt", answer);
    WinrmOptions options;
    options.output_file = (dir.path / "answer.txt").string();
    server.emplace(options);
  }
  // The server's port goes into ssh_port, although the connection is WinRM.
  SourceServer record() const {
    SourceServer host{.hostname = "win-app-01", .ip_address = "127.0.0.1"};
    host.os_name = "Windows Server 2022";
    host.ssh_port = server->port();
    host.login_user = "svc-scan";
    return host;
  }
  testing::TempDir dir;
  std::optional<WinrmServer> server;
};

// Plain HTTP and the test server's own password. A test that needs the provider itself passes one
// in; the others get a fresh simulated one.
AgentRollout rollout(std::shared_ptr<Provider> provider = provider_factory("simulated", sim::demo_credentials("us-east-1"))) {
  RolloutSettings settings;
  settings.endpoint_url = "https://127.0.0.1:8443";
  settings.logins.winrm_password = WinrmServer::password();
  settings.logins.winrm_https = false;
  return AgentRollout(std::move(provider), settings, network_connector(10.0, 10.0));
}

// Changes the first occurrence only, and returns the text as it was when there is none.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(WinRMRollout, CheckVerdictsFollowTheHostsAnswers) {
  const struct {
    const char* name;
    std::string answer;
    const char* failed;  // the failed check; empty: all pass
  } cases[] = {
      {"healthy", healthy_windows(), ""},
      {"no administrator", replaced(healthy_windows(), "privilege admin", "privilege none"), "administrator"},
      {"full system drive", replaced(healthy_windows(), "free_system_kb 30000000", "free_system_kb 1000"),
       "disk system drive"},
      {"443 unreachable", replaced(healthy_windows(), "8443 yes", "8443 no"), "443 127.0.0.1:8443"},
      {"download unreachable", replaced(healthy_windows(), "download yes", "download no"), "download"},
  };
  for (const auto& c : cases) {
    // A new server for each case, so the single input expected below counts this case's scripts
    // alone.
    const WindowsHost host(c.answer);
    const HostOutcome outcome = rollout().check_host(host.record());
    std::string failed;
    for (const auto& result : outcome.checks) {
      // Names are joined without a separator: two failures run together and match no expected
      // name.
      if (!result.passed) failed += result.name;
    }
    EXPECT_EQ(failed, c.failed) << c.name;
    EXPECT_EQ(outcome.ok(), std::string(c.failed).empty()) << c.name;
    // The check script went on standard input, as every script does, and tries 443 on the host itself.
    const auto inputs = host.server->events_of("stdin");
    // Stops the test here when the count is wrong, before inputs[0] is read.
    ASSERT_EQ(inputs.size(), 1u) << c.name;
    EXPECT_NE(inputs[0]["text"].get<std::string>().find("Test-NetConnection -ComputerName '127.0.0.1' -Port 8443"),
              std::string::npos);
  }
}

TEST(WinRMRollout, InstallSendsTheKeysOnStandardInputOnly) {
  // One answer has to serve both scripts, so it holds the check's facts followed by the install's
  // lines. "Installed." has no marker and stands for the installer's own chatter.
  const WindowsHost host(healthy_windows() + I + "download ok\r\nInstalled.\r\n" + I + "exit 0\r\n");
  auto provider = provider_factory("simulated", sim::demo_credentials("us-east-1"));
  AgentRollout windows = rollout(provider);
  SourceServer server = host.record();
  // Without the wait the outcome ends at INSTALLED rather than depending on MGN listing the host.
  const HostOutcome outcome = windows.install_host(server, /*wait_for_registration=*/false);
  EXPECT_EQ(outcome.step, HostStep::INSTALLED) << outcome.reason;

  const auto inputs = host.server->events_of("stdin");
  ASSERT_EQ(inputs.size(), 2u);  // the check, then the install
  const std::string script = inputs[1]["text"];
  EXPECT_TRUE(inputs[1]["end"].get<bool>());
  EXPECT_NE(script.find("'--no-prompt'"), std::string::npos) << script;
  EXPECT_NE(script.find("/latest/windows/AwsReplicationWindowsInstaller.exe"), std::string::npos);
  // 24 is the length of the searched text, quotes, comma and space included, so the key starts
  // right after it and runs to the next quote. The token's flag is equally long; a changed flag
  // needs its number changed too.
  const std::size_t key_at = script.find("'--aws-access-key-id', '") + 24;
  const std::string key = script.substr(key_at, script.find('\'', key_at) - key_at);
  // rfind from position 0 tests for a prefix: ASIA begins the ids of temporary AWS keys, where
  // long-term ones begin with AKIA. It also rules out an empty key, which the search below would
  // find in any text.
  EXPECT_EQ(key.rfind("ASIA", 0), 0u) << key;
  const std::size_t token_at = script.find("'--aws-session-token', '") + 24;
  const std::string token = script.substr(token_at, script.find('\'', token_at) - token_at);
  // An empty token would be found at position 0 of every command line and fail the loop for the
  // wrong reason.
  ASSERT_FALSE(token.empty());
  // Looks through every command the server received, the check's as well as the install's: for the
  // key id in its script and for the session token in its arguments.
  for (const auto& command : host.server->events_of("command")) {
    EXPECT_EQ(command["script"].get<std::string>().find(key), std::string::npos);
    EXPECT_EQ(command["arguments"].get<std::string>().find(token), std::string::npos);
  }
}

}  // namespace
}  // namespace varnmoor::agent_rollout
