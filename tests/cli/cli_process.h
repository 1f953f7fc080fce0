// Runs varnmoor-cli as a child process in a scratch folder with its own HOME,
// capturing standard output and standard error.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varnmoor::cli_test {

struct CliResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

class CliProcess {
 public:
  // Starts the program with `args` in `folder`; standard input is empty.
  CliProcess(const std::filesystem::path& folder, const std::vector<std::string>& args);
  ~CliProcess();

  // Waits up to `seconds` for `text` to appear on standard output.
  bool wait_for_output(const std::string& text, double seconds) const;
  void signal(int number) const;
  // Waits for the end of the process and collects its output.
  CliResult finish();

 private:
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  int pid_ = -1;
};

// Runs to completion.
CliResult run_cli(const std::filesystem::path& folder, const std::vector<std::string>& args);

}  // namespace varnmoor::cli_test
