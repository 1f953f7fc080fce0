/*
 * Runs a command as a child process and turns its standard output into keys.
 * run_credential_process splits the command, run starts it with a pipe each for output and errors,
 * and drain reads both under the deadline into an Outcome. The child is killed if it passed a
 * limit, then reaped, and its fate is checked before the output is parsed.
 */
#include "credentials/credential_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Bounds what is kept, not what is read: drain goes on emptying the pipe and drops the rest, so
// that a talkative child doesn't block on a full one.
constexpr std::size_t kMaxErrorBytes = 4096;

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

struct Outcome {
  std::string out;
  std::string err;
  bool too_much = false;
  bool timed_out = false;
  int status = 0;
};

// Reads both pipes until they close, the output passes its bound or the deadline passes.
void drain(Pipe& out, Pipe& err, Outcome& outcome, std::chrono::milliseconds deadline) {
  // The steady clock keeps the deadline unmoved when the system time is changed.
  const auto end = std::chrono::steady_clock::now() + deadline;
  bool out_open = true;
  bool err_open = true;
  char buffer[8192];
  while (out_open || err_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timed_out = true;
      return;
    }
    // poll ignores a negative descriptor and leaves its revents 0, so a closed pipe is skipped
    // while the other is still read.
    pollfd fds[2] = {{out_open ? out.read_end() : -1, POLLIN, 0}, {err_open ? err.read_end() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    // After an interrupted poll, revents still hold their initial zeros, so the loop below reads
    // nothing and the deadline is checked again.
    if (ready < 0 && errno != EINTR) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        (i == 0 ? out_open : err_open) = false;
        continue;
      }
      if (i == 0) {
        outcome.out.append(buffer, static_cast<std::size_t>(got));
        // Tested after the append, so the output may pass the bound by up to one buffer before
        // reading stops.
        if (outcome.out.size() > MAX_KEYS_ANSWER_BYTES) {
          outcome.too_much = true;
          return;
        }
      } else if (outcome.err.size() < kMaxErrorBytes) {
        outcome.err.append(buffer, std::min(static_cast<std::size_t>(got), kMaxErrorBytes - outcome.err.size()));
      }
    }
  }
}

Outcome run(const std::vector<std::string>& words, std::chrono::milliseconds deadline) {
  Pipe out;
  Pipe err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out.write_end(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write_end(), STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start '" + words[0] + "': " + std::strerror(spawned));
  // The parent's write ends must go before drain: while they are open the pipes never report end
  // of file, and reading would last until the deadline.
  out.close_write();
  err.close_write();
  Outcome outcome;
  drain(out, err, outcome, deadline);
  // Must precede waitpid, which would otherwise wait for a child that may still be running or
  // blocked on its output.
  if (outcome.timed_out || outcome.too_much) ::kill(child, SIGKILL);
  out.close_read();
  err.close_read();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = status;
  return outcome;
}

std::string trimmed_error(const std::string& err) {
  std::string text = quote_peer_text(err, 1024);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

AwsKeys run_credential_process(const std::string& command, const std::string& profile,
                               std::chrono::milliseconds deadline) {
  const std::string source = "the credential_process of profile '" + profile + "'";
  std::vector<std::string> words;
  try {
    words = split_command_line(command);
  } catch (const std::invalid_argument& error) {
    throw std::runtime_error(source + " cannot be read: " + error.what());
  }
  if (words.empty()) throw std::runtime_error(source + " is empty");
  const Outcome outcome = run(words, deadline);
  const std::string said = trimmed_error(outcome.err);
  const std::string stderr_part = said.empty() ? std::string() : "; it said: " + said;
  // The two limits come first because run kills the child for them; tested later, they would show
  // up as "ended by signal 9".
  if (outcome.timed_out) {
    throw std::runtime_error(source + " gave no answer within " +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(deadline).count()) +
                             " s and was stopped" + stderr_part);
  }
  if (outcome.too_much) {
    throw std::runtime_error(source + " wrote more than " + std::to_string(MAX_KEYS_ANSWER_BYTES / 1024) +
                             " KiB and was stopped; no credentials answer is that large");
  }
  if (WIFSIGNALED(outcome.status)) {
    throw std::runtime_error(source + " ended by signal " + std::to_string(WTERMSIG(outcome.status)) + stderr_part);
  }
  // WEXITSTATUS has a meaning only for a child that exited by itself, hence the signal test before
  // it.
  if (WEXITSTATUS(outcome.status) != 0) {
    throw std::runtime_error(source + " failed with exit status " + std::to_string(WEXITSTATUS(outcome.status)) +
                             stderr_part);
  }
  return keys_from_text(outcome.out, KeysShape::process, source);
}

}  // namespace varnmoor::credentials
