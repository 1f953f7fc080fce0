/*
 * Builds the connection over which a script is run on a source host. The connector picks WinRM or
 * SSH by the server's system, fills in address, port, login and timeouts, and returns the matching
 * AgentHost. Callers then see only run_script, which passes the script as input in both cases.
 */
#include "agent_rollout/agent_host.h"

#include <algorithm>

#include "discovery/ssh_session.h"
#include "discovery/winrm_client.h"

namespace varnmoor::agent_rollout {

namespace {

constexpr int WINRM_HTTP_PORT = 5985;
constexpr int WINRM_HTTPS_PORT = 5986;

std::string address_of(const SourceServer& server) {
  return server.ip_address.empty() ? server.hostname : server.ip_address;
}

class SshAgentHost final : public AgentHost {
 public:
  SshAgentHost(const ScanTarget& target, double connect_timeout, double quiet_timeout)
      : session_(target, connect_timeout), timeout_(quiet_timeout) {}
  // The limit handed over with each script is the quiet timeout; the connect timeout was used up
  // in building the session.
  CommandOutput run_script(const std::string& script) override {
    // bash reads the script from standard input; the command line names nothing else.
    return session_.execute("bash -s", timeout_, script);
  }

 private:
  SshSession session_;
  double timeout_;
};

class WinRMAgentHost final : public AgentHost {
 public:
  explicit WinRMAgentHost(WinRMOptions options) : client_(std::move(options)) {}
  CommandOutput run_script(const std::string& script) override { return client_.run_powershell_from_input(script); }

 private:
  WinRMClient client_;
};

}  // namespace

std::string login_user_for(const SourceServer& server, const HostLogins& logins) {
  // The server's own login wins over the general one. On Linux the general SSH user still comes
  // before the server's ssh_user, which is used only when no general one is set.
  if (!server.login_user.empty()) return server.login_user;
  if (server.is_windows()) return logins.winrm_user.empty() ? "Administrator" : logins.winrm_user;
  if (!logins.ssh_user.empty()) return logins.ssh_user;
  return server.ssh_user.empty() ? "root" : server.ssh_user;
}

AgentHostConnector network_connector(double connect_timeout, double quiet_timeout) {
  // Both timeouts are captured by value, so the connector can outlive this call.
  return [connect_timeout, quiet_timeout](const SourceServer& server, const HostLogins& logins) -> std::unique_ptr<AgentHost> {
    if (server.is_windows()) {
      // A Windows server's port field names its WinRM port when it is not SSH's.
      const int port = server.ssh_port != 22 ? server.ssh_port : (logins.winrm_https ? WINRM_HTTPS_PORT : WINRM_HTTP_PORT);
      WinRMOptions options;
      options.endpoint =
          std::string(logins.winrm_https ? "https" : "http") + "://" + address_of(server) + ":" + std::to_string(port) + "/wsman";
      options.username = login_user_for(server, logins);
      options.password = logins.winrm_password;
      options.ca_file = logins.winrm_ca_file;
      // Whole seconds and at least one: 90.7 becomes 90, and 0.5 becomes 1.
      options.operation_timeout_s = static_cast<int>(std::max(1.0, quiet_timeout));
      // The read waits at least 5 seconds longer than the quiet timeout, so the operation's own
      // limit runs out first. A quiet timeout of 60 and a connect timeout of 10 give 65.
      options.read_timeout_s = std::max(connect_timeout, quiet_timeout + 5.0);
      return std::make_unique<WinRMAgentHost>(std::move(options));
    }
    ScanTarget target;
    target.host = address_of(server);
    target.port = server.ssh_port;
    target.username = login_user_for(server, logins);
    target.key_file = logins.ssh_key_file;
    target.password = logins.ssh_password;
    // A named key file switches the user's own keys off, so that they are not offered beside it.
    target.user_keys = logins.ssh_key_file.empty();
    return std::make_unique<SshAgentHost>(target, connect_timeout, quiet_timeout);
  };
}

}  // namespace varnmoor::agent_rollout
