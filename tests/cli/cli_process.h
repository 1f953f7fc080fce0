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

struct CliSetup {
  // "NAME=value" entries for the child's environment. Every AWS_* variable of
  // the test's own environment is left out, so only these reach the program.
  std::vector<std::string> environment;
  // Standard input is a terminal the test types into (type()), instead of empty.
  bool terminal_input = false;
  // Standard input read from this file, instead of empty.
  std::filesystem::path input_file;
  // Standard output written to this path (a device, a pipe) instead of being
  // captured; CliResult::out is then empty.
  std::filesystem::path output_path;
};

class CliProcess {
 public:
  // Starts the program with `args` in `folder`, HOME set to `folder`.
  CliProcess(const std::filesystem::path& folder, const std::vector<std::string>& args, const CliSetup& setup = {});
  ~CliProcess();

  // Waits up to `seconds` for `text` to appear on standard output / standard error.
  bool wait_for_output(const std::string& text, double seconds) const;
  bool wait_for_error_output(const std::string& text, double seconds) const;
  // Types `text` on the terminal of a process started with terminal_input.
  void type(const std::string& text) const;
  void signal(int number) const;
  // Waits for the end of the process and collects its output.
  CliResult finish();
  // The same, but a process still running after `seconds` is killed (status -1).
  CliResult finish_within(double seconds);

 private:
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  int pid_ = -1;
  int terminal_ = -1;  // the terminal's controlling side, with terminal_input
};

// Runs to completion.
CliResult run_cli(const std::filesystem::path& folder, const std::vector<std::string>& args,
                  const CliSetup& setup = {});

}  // namespace varnmoor::cli_test
