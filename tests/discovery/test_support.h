// Helpers of the discovery suites (GoogleTest and Qt Test alike): temporary
// folders, a private HOME, free loopback ports and child processes.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "discovery/scan.h"

extern char** environ;

namespace varnmoor::testing {

inline std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void spit(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A folder removed at the end of the test.
struct TempDir {
  explicit TempDir(const std::string& prefix) : path(make_temp_dir(prefix)) {}
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// Points HOME at a fresh folder for the test's lifetime, so the known-hosts
// file the scan writes is the test's own.
class HomeOverride {
 public:
  HomeOverride() : home_("varnmoor-home") {
    if (const char* old = std::getenv("HOME")) old_ = old;
    setenv("HOME", home_.path.c_str(), 1);
  }
  ~HomeOverride() {
    if (old_.empty()) {
      unsetenv("HOME");
    } else {
      setenv("HOME", old_.c_str(), 1);
    }
  }
  const std::filesystem::path& path() const { return home_.path; }
  std::filesystem::path known_hosts() const { return home_.path / ".ssh" / "known_hosts"; }

 private:
  TempDir home_;
  std::string old_;
};

// A loopback port nothing listens on right now.
inline int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// Starts argv[0] (an absolute path) in a process group of its own, so that
// stop_process also ends the children it forks. With `output` given, standard
// output and error go to that file instead of the test's own.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& output = {}) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Runs argv to its end quietly; its exit status, or -1 when it did not exit.
inline int run(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv, "/dev/null");
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a process started by spawn, with the children in its group.
inline void stop_process(pid_t& pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = 0;
}

// Waits until host:port accepts TCP connections.
inline bool wait_for_port(int port, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (tcp_probe("127.0.0.1", port, 0.5)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace varnmoor::testing
