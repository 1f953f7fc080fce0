/*
 * Forks and executes the program with its output going to two hidden files, which serve both the
 * waits during the run and the result at the end. The constructor prepares arguments, environment,
 * files and terminal, then forks; the waits poll the files while the child runs; finish_within()
 * reaps the child, reads the files and removes them. pid_ is positive while there is a child to
 * reap and -1 afterwards, so waiting, typing and signalling belong between construction and
 * finishing.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "util/file_io.h"
#include "util/random.h"

extern char** environ;

namespace varnmoor::cli_test {

namespace {

// Reads the whole file again every 20 ms, so text that arrives in several writes is still found.
// The deadline is tested before each read: with 0 seconds the result is false without a look.
bool wait_for_text(const std::filesystem::path& path, const std::string& text, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The test's environment without HOME and AWS_* variables, then HOME and the setup's own.
std::vector<std::string> child_environment(const std::filesystem::path& home, const CliSetup& setup) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Dropping the inherited HOME leaves the entry added below as the one the child finds.
    if (text.starts_with("AWS_") || text.starts_with("HOME=")) continue;
    entries.push_back(text);
  }
  entries.push_back("HOME=" + home.string());
  entries.insert(entries.end(), setup.environment.begin(), setup.environment.end());
  return entries;
}

// The result points into the strings of texts, so the caller has to keep that vector alive and
// unchanged until execve. The closing null pointer is how execve finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

CliProcess::CliProcess(const std::filesystem::path& folder, const std::vector<std::string>& args,
                       const CliSetup& setup) {
  const std::string tag = uuid4_hex().substr(0, 8);
  out_path_ = folder / (".out-" + tag);
  err_path_ = folder / (".err-" + tag);
  std::vector<std::string> argv_text{VARNMOOR_CLI};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text = child_environment(folder, setup);
  // Everything the child needs is prepared before fork: after it only system calls follow.
  const std::vector<char*> argv = pointers(argv_text);
  const std::vector<char*> envp = pointers(env_text);
  write_file_atomic(out_path_, "");  // present before the child starts, for the waits
  write_file_atomic(err_path_, "");

  const std::string input_name = setup.input_file.empty() ? std::string("/dev/null") : setup.input_file.string();
  const std::string output_name = setup.output_path.empty() ? out_path_.string() : setup.output_path.string();
  std::string terminal_name;
  if (setup.terminal_input) {
    // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal. grantpt and
    // unlockpt have to succeed before the child can open the other side.
    terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0) {
      throw std::runtime_error("cannot open a pseudo-terminal");
    }
    terminal_name = ::ptsname(terminal_);
  }

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int in = -1;
    if (!terminal_name.empty()) {
      ::setsid();  // a session of its own, whose controlling terminal is the one opened next
      in = ::open(terminal_name.c_str(), O_RDWR);
    } else {
      in = ::open(input_name.c_str(), O_RDONLY);
    }
    // Opened before chdir, so a relative output path is resolved from the test's working folder,
    // not from the child's.
    const int out = ::open(output_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and the stdio buffers copied from the test, which exit would
    // run and flush a second time.
    if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

CliProcess::~CliProcess() {
  // Reached with a live child when a test leaves early, for instance on a failed ASSERT.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (terminal_ >= 0) ::close(terminal_);
}

bool CliProcess::wait_for_output(const std::string& text, double seconds) const {
  return wait_for_text(out_path_, text, seconds);
}

bool CliProcess::wait_for_error_output(const std::string& text, double seconds) const {
  return wait_for_text(err_path_, text, seconds);
}

void CliProcess::type(const std::string& text) const {
  if (terminal_ < 0) throw std::logic_error("the process was started without a terminal");
  if (::write(terminal_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot type on the terminal");
  }
}

// Call it before finishing: afterwards pid_ is -1, which kill takes as every process the caller
// may signal.
void CliProcess::signal(int number) const { ::kill(pid_, number); }

CliResult CliProcess::finish() { return finish_within(-1.0); }

CliResult CliProcess::finish_within(double seconds) {
  CliResult result;
  int status = 0;
  if (seconds < 0) {
    ::waitpid(pid_, &status, 0);
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // WNOHANG makes waitpid return 0 while the child runs; once it has ended, the call fills in
    // status and the loop stops.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  pid_ = -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(out_path_);
  result.err = read_file(err_path_);
  std::filesystem::remove(out_path_);
  std::filesystem::remove(err_path_);
  return result;
}

CliResult run_cli(const std::filesystem::path& folder, const std::vector<std::string>& args, const CliSetup& setup) {
  CliProcess process(folder, args, setup);
  return process.finish();
}

}  // namespace varnmoor::cli_test
