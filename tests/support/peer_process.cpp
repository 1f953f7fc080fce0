/*
 * Runs a command as a child process with its standard output on a pipe, and takes the port from
 * the first line it prints. The constructor blocks until that line arrives, the child closes its
 * output or the time-out passes. stop() ends and reaps the child, both from the destructor and
 * after a failed start.
 */
#include "support/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace varnmoor::testing {

namespace {

// Reads the child's first line within the time-out.
std::string read_first_line(int fd, int timeout_seconds) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  // Polling in slices of 200 ms lets the deadline be checked again even while the child prints
  // nothing.
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 200) <= 0) continue;
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

}  // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv, int ready_timeout_seconds) {
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the new program; the dup2 copy on standard output
  // lacks the flag and survives.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::setpgid(0, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The parent's own write end had to be closed first, or a child that exits early would never
  // show as end of file here.
  const std::string line = read_first_line(pipe_fds[0], ready_timeout_seconds);
  ::close(pipe_fds[0]);
  if (line.rfind("READY ", 0) != 0) {
    // A constructor that throws runs no destructor, so the child must be stopped here.
    stop();
    throw std::runtime_error("peer " + argv.front() + " did not become ready (first line: '" + line + "')");
  }
  // Skips the six characters of the prefix: "READY 8080" gives 8080.
  port_ = std::stoi(line.substr(6));
}

PeerProcess::~PeerProcess() { stop(); }

void PeerProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Allows about 5 s (100 waits of 50 ms) for a voluntary exit before the kill that cannot be
  // ignored.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string python3() { return VARNMOOR_PYTHON3; }

std::string fixture(const std::string& relative) { return std::string(VARNMOOR_SOURCE_DIR) + "/tests/fixtures/" + relative; }

}  // namespace varnmoor::testing
