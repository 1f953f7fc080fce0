// A source host the agent rollout runs its scripts on: over SSH for Linux,
// over WinRM for Windows, as discovery reaches hosts (the same known-hosts
// rules, transport security and bounded reads), or a simulated host that
// never connects anywhere.
//
// A script goes to the host on the shell's standard input, never on its
// command line. One AgentHost belongs to one thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "discovery/command_output.h"
#include "models/source_server.h"

namespace varnmoor::agent_rollout {

// How the rollout logs in to hosts. Holds passwords: never log or show it whole.
struct HostLogins {
  std::string ssh_user;        // when the server names no login_user; else its ssh_user, else root
  std::string ssh_key_file;    // empty: the SSH agent's keys and ~/.ssh's
  std::string ssh_password;
  std::string winrm_user;      // when the server names no login_user; "domain\user" is a domain login
  std::string winrm_password;
  bool winrm_https = true;     // WinRM over HTTPS (5986); plain HTTP only where the operator asks for it
  std::string winrm_ca_file;   // extra trust anchors for WinRM over HTTPS
};

class AgentHost {
 public:
  virtual ~AgentHost() = default;
  // Runs `script` on the host and returns what it printed. Throws SSHError or
  // WinRMError for a transport failure.
  virtual CommandOutput run_script(const std::string& script) = 0;
};

// Connects to the host of `server` (its IP address, else its host name).
using AgentHostConnector =
    std::function<std::unique_ptr<AgentHost>(const SourceServer& server, const HostLogins& logins)>;

// The login user for the server: its own login_user, else the general one of
// its system, else its ssh_user (Linux), else "root" / "Administrator".
std::string login_user_for(const SourceServer& server, const HostLogins& logins);

// SSH or WinRM. `connect_timeout` bounds the connection and the login;
// `quiet_timeout` each stretch a script prints nothing (an installer
// downloading), and ten of them the whole script.
AgentHostConnector network_connector(double connect_timeout, double quiet_timeout);

}  // namespace varnmoor::agent_rollout
