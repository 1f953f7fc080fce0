#include "cli_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "util/file_io.h"
#include "util/random.h"

namespace varnmoor::cli_test {

CliProcess::CliProcess(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  const std::string tag = uuid4_hex().substr(0, 8);
  out_path_ = folder / (".out-" + tag);
  err_path_ = folder / (".err-" + tag);
  std::vector<std::string> argv_text{VARNMOOR_CLI};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  const std::string home = "HOME=" + folder.string();
  write_file_atomic(out_path_, "");  // present before the child starts, for wait_for_output
  write_file_atomic(err_path_, "");

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    ::putenv(const_cast<char*>(home.c_str()));
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
}

CliProcess::~CliProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool CliProcess::wait_for_output(const std::string& text, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (read_file(out_path_).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void CliProcess::signal(int number) const { ::kill(pid_, number); }

CliResult CliProcess::finish() {
  CliResult result;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(out_path_);
  result.err = read_file(err_path_);
  std::filesystem::remove(out_path_);
  std::filesystem::remove(err_path_);
  return result;
}

CliResult run_cli(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  CliProcess process(folder, args);
  return process.finish();
}

}  // namespace varnmoor::cli_test
