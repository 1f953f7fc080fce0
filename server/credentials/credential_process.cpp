#include "credentials/credential_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "credentials/command_line_split.h"
#include "credentials/issued_keys.h"
#include "util/peer_text.h"

extern char** environ;

namespace varnmoor::credentials {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t PROGRAM_QUOTE_LIMIT = 200;

// Owns both ends. O_CLOEXEC keeps the originals out of the child; the copies that dup2 makes on
// its standard output and error lack the flag and survive the exec.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void close_read() { close_end(0); }
  void close_write() { close_end(1); }

 private:
  void close_end(int which) {
    if (ends_[which] >= 0) ::close(ends_[which]);
    // Marks the end as closed, so the destructor cannot close a number that has since been given
    // to another descriptor.
    ends_[which] = -1;
  }
  int ends_[2] = {-1, -1};
};

void write_to_standard_error(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // standard error is gone: nothing else to tell
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Passes the process's standard error on, up to MAX_FORWARDED_ERROR_BYTES.
class ErrorForwarder {
 public:
  ErrorForwarder(const ProcessOptions& options, std::string profile)
      : output_(options.error_output ? options.error_output : write_to_standard_error), profile_(std::move(profile)) {}

  void pass(std::string_view text) {
    wrote_ = true;
    const std::size_t room = MAX_FORWARDED_ERROR_BYTES - forwarded_;
    if (room > 0) {
      output_(text.substr(0, room));
      forwarded_ += std::min(room, text.size());
    }
    if (text.size() > room && !dropped_) {
      dropped_ = true;
      output_("\n[the rest of what the credential_process of profile '" + profile_ + "' wrote was dropped]\n");
    }
  }
  bool wrote() const { return wrote_; }

 private:
  std::function<void(std::string_view)> output_;
  std::string profile_;
  std::size_t forwarded_ = 0;
  bool wrote_ = false;
  bool dropped_ = false;
};

// While the process runs its group holds this program's terminal, as a shell
// hands the terminal to a job: a process of a group without it that reads its
// standard input (a prompt's answer) would be stopped by SIGTTIN.
class TerminalHandover {
 public:
  // Whether this program's group holds the terminal of standard input now.
  static bool possible() { return ::isatty(STDIN_FILENO) == 1 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

  explicit TerminalHandover(bool given) : given_(given) {}
  ~TerminalHandover() {
    if (!given_) return;
    // A group without the terminal that takes it back is sent SIGTTOU unless it blocks it.
    sigset_t ttou;
    sigset_t previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  TerminalHandover(const TerminalHandover&) = delete;
  TerminalHandover& operator=(const TerminalHandover&) = delete;

 private:
  bool given_;
};

enum class Ending { closed, timed_out, too_much, unreadable };

struct Outcome {
  std::string out;
  Ending ending = Ending::closed;
  int read_error = 0;  // errno, for Ending::unreadable
  int status = 0;
};

// Reads both pipes until they close, the output passes its bound or the deadline passes.
Ending drain(Pipe& out, Pipe& err, Outcome& outcome, ErrorForwarder& errors, const ProcessOptions& options,
             SteadyClock::time_point end) {
  const auto now = [&] { return options.clock ? options.clock() : SteadyClock::now(); };
  bool out_open = true;
  bool err_open = true;
  char buffer[8192];
  while (out_open || err_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now());
    if (left.count() <= 0) return Ending::timed_out;
    pollfd fds[2] = {{out_open ? out.read_end() : -1, POLLIN, 0}, {err_open ? err.read_end() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) {
      outcome.read_error = errno;
      return Ending::unreadable;
    }
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        (i == 0 ? out_open : err_open) = false;
        continue;
      }
      const std::string_view piece(buffer, static_cast<std::size_t>(got));
      if (i == 1) {
        errors.pass(piece);
        continue;
      }
      outcome.out.append(piece);
      if (outcome.out.size() > MAX_KEYS_ANSWER_BYTES) return Ending::too_much;
    }
  }
  return Ending::closed;
}

Outcome run(const std::vector<std::string>& words, ErrorForwarder& errors, const ProcessOptions& options) {
  Pipe out;
  Pipe err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out.write_end(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write_end(), STDERR_FILENO);
  const bool hand_over_terminal = TerminalHandover::possible();
  if (hand_over_terminal) posix_spawn_file_actions_addtcsetpgrp_np(&actions, STDIN_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, named by its pid
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  // Taken back however the spawn ends: a child that failed to start may have had the terminal already.
  const TerminalHandover terminal(hand_over_terminal);
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error("cannot start '" + words[0] + "': " + std::strerror(spawned));
  out.close_write();
  err.close_write();
  const auto now = [&] { return options.clock ? options.clock() : SteadyClock::now(); };
  const auto end = now() + options.deadline;
  Outcome outcome;
  outcome.ending = drain(out, err, outcome, errors, options, end);
  out.close_read();
  err.close_read();
  // A process that closed its output may still linger: it has until the deadline to end.
  int status = 0;
  while (outcome.ending == Ending::closed) {
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) {
      outcome.status = status;
      return outcome;
    }
    if (ended < 0 && errno != EINTR) break;
    if (now() >= end) outcome.ending = Ending::timed_out;
    else ::poll(nullptr, 0, 20);
  }
  // Whatever it started goes with it: a helper's helper must not live on holding a prompt or a token.
  ::kill(-child, SIGKILL);
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = status;
  return outcome;
}

}  // namespace

AwsKeys run_credential_process(const std::string& command, const std::string& profile, const ProcessOptions& options) {
  const std::string source = "the credential_process of profile '" + profile + "'";
  std::vector<std::string> words;
  try {
    words = split_command_line(command);
  } catch (const std::invalid_argument& error) {
    throw std::runtime_error(source + " cannot be read: " + error.what());
  }
  if (words.empty()) throw std::runtime_error(source + " is empty");
  ErrorForwarder errors(options, profile);
  const Outcome outcome = run(words, errors, options);
  // Named by its program alone: the arguments may hold secrets.
  const std::string process = source + " (program " + quote_peer_text(words[0], PROGRAM_QUOTE_LIMIT) + ")";
  const std::string see_messages = errors.wrote() ? "; what it wrote is on standard error" : "";
  switch (outcome.ending) {
    case Ending::timed_out:
      throw std::runtime_error(
          process + " gave no answer within " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.deadline).count()) +
          " s and was stopped, with every process it started" + see_messages);
    case Ending::too_much:
      throw std::runtime_error(process + " wrote more than " + std::to_string(MAX_KEYS_ANSWER_BYTES / 1024) +
                               " KiB and was stopped; no credentials answer is that large");
    case Ending::unreadable:
      throw std::runtime_error(process + " could not be read from (" + std::strerror(outcome.read_error) +
                               ") and was stopped");
    case Ending::closed:
      break;
  }
  if (WIFSIGNALED(outcome.status)) {
    throw std::runtime_error(process + " ended by signal " + std::to_string(WTERMSIG(outcome.status)) + see_messages);
  }
  if (WEXITSTATUS(outcome.status) != 0) {
    throw std::runtime_error(process + " failed with exit status " + std::to_string(WEXITSTATUS(outcome.status)) +
                             see_messages);
  }
  return keys_from_text(outcome.out, KeysShape::process, source);
}

}  // namespace varnmoor::credentials
