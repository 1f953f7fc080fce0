// A real OpenSSH server on 127.0.0.1 for the discovery tests and benchmark: its
// own configuration, host key and authorised client key, on a free port. Throws
// std::runtime_error when it cannot be set up.
#pragma once

#include <pwd.h>
#include <sys/stat.h>

#include "test_support.h"

namespace varnmoor::testing {

class SshdServer {
 public:
  // `force_command`, when given, replaces whatever the client asks to run.
  explicit SshdServer(std::string force_command = {})
      : dir_("varnmoor-sshd"), port_(free_port()), force_command_(std::move(force_command)) {
    if (geteuid() == 0) mkdir("/run/sshd", 0755);  // sshd's privilege separation folder
    keygen(host_key());
    keygen(client_key());
    std::filesystem::copy_file(client_key().string() + ".pub", dir_.path / "authorized_keys");
    write_config();
    start();
  }
  ~SshdServer() { stop_process(pid_); }

  int port() const { return port_; }
  std::filesystem::path client_key() const { return dir_.path / "client_key"; }
  const std::filesystem::path& dir() const { return dir_.path; }
  static std::string user() {
    const passwd* entry = getpwuid(geteuid());
    return entry ? entry->pw_name : "root";
  }

  ScanTarget target() const {
    ScanTarget target;
    target.host = "127.0.0.1";
    target.port = port_;
    target.username = user();
    target.key_file = client_key().string();
    return target;
  }

  // A new host key of `type` (an ssh-keygen -t value), as after a
  // reinstallation; the server restarts with it.
  void replace_host_key(const std::string& type) {
    stop_process(pid_);
    std::filesystem::remove(host_key());
    std::filesystem::remove(host_key().string() + ".pub");
    keygen(host_key(), type);
    start();
  }

 private:
  std::filesystem::path host_key() const { return dir_.path / "host_key"; }

  static void keygen(const std::filesystem::path& path, const std::string& type = "ed25519") {
    if (run({"/usr/bin/ssh-keygen", "-q", "-t", type, "-N", "", "-f", path.string()}) != 0) {
      throw std::runtime_error("ssh-keygen could not make a " + type + " key");
    }
  }

  void write_config() const {
    std::string config = "Port " + std::to_string(port_) +
                         "\nListenAddress 127.0.0.1\n"
                         "HostKey " + host_key().string() +
                         "\nAuthorizedKeysFile " + (dir_.path / "authorized_keys").string() +
                         "\nPidFile " + (dir_.path / "sshd.pid").string() +
                         "\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                         "PubkeyAuthentication yes\nPermitRootLogin yes\nStrictModes no\nMaxStartups 64\n"
                         // bash skips the account's ~/.bashrc for commands when SHLVL is set,
                         // so a slow personal start-up file cannot stall the probes.
                         "SetEnv SHLVL=1\n";
    if (!force_command_.empty()) config += "ForceCommand " + force_command_ + "\n";
    spit(dir_.path / "sshd_config", config);
  }

  void start() {
    pid_ = spawn({"/usr/sbin/sshd", "-D", "-e", "-f", (dir_.path / "sshd_config").string()},
                 (dir_.path / "sshd.log").string());
    if (!wait_for_port(port_, 10.0)) {
      stop_process(pid_);
      throw std::runtime_error("sshd did not start: " + slurp(dir_.path / "sshd.log"));
    }
  }

  TempDir dir_;
  int port_;
  std::string force_command_;
  pid_t pid_ = 0;
};

}  // namespace varnmoor::testing
