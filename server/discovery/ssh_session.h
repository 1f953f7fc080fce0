// An authenticated SSH session on libssh, used to run the probe on one host.
//
// Opening checks the server's host key against the user's known-hosts file
// (~/.ssh/known_hosts): an unknown host is recorded there (trust on first use,
// "[host]:port" for ports other than 22), a changed key or a key of another type
// for a known host is refused and the file is left as it was, and so is a key
// on an "@revoked" line that applies to the host (as OpenSSH refuses it). Only the given key
// file and password are offered (and, where the target asks for them, the SSH
// agent's and ~/.ssh's keys); never ~/.ssh/config. One session belongs to one thread; it closes on destruction.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "discovery/command_output.h"
#include "discovery/scan_target.h"

struct ssh_session_struct;

namespace varnmoor {

// A connection, authentication, time-out or transport failure of the SSH client.
class SSHError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The host's key differs from the one recorded for it, or is revoked: the host is refused.
class HostKeyError : public SSHError {
 public:
  using SSHError::SSHError;
};

class SshSession {
 public:
  // Connects, verifies the host key and authenticates; `timeout` (seconds)
  // bounds the TCP connection, the banner and the key exchange, and each
  // authentication step. Throws SSHError (HostKeyError for a refused key).
  SshSession(const ScanTarget& target, double timeout);
  ~SshSession();

  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  // Runs `command` and reads standard output and standard error to their ends.
  // Fails with SSHError when nothing arrives for `timeout` seconds. `input`,
  // when given, is the command's standard input, closed after it: the way to
  // hand a host a script that must not appear on its command line.
  CommandOutput execute(std::string_view command, double timeout, std::string_view input = {});

 private:
  void verify_host_key();
  // Throws HostKeyError when the server's key is revoked for this host.
  void refuse_revoked_key(const std::string& known_hosts_file);
  void authenticate(const ScanTarget& target);
  // Ends the session and closes its socket, once.
  void close_session();

  ssh_session_struct* session_ = nullptr;
  int socket_ = -1;           // connected by us; libssh leaves closing it to its owner
  bool handed_over_ = false;  // the session has been given the socket
  std::string host_;
  int port_ = 22;
  std::string peer_;  // "user@host:port" for messages
};

// The known-hosts file the sessions read and extend: <home>/.ssh/known_hosts,
// where home is $HOME, else the account's home folder.
std::filesystem::path known_hosts_path();

// `path` with a leading "~" (alone or before "/") replaced by the home folder.
std::string expand_home(const std::string& path);

}  // namespace varnmoor
