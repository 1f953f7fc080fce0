// Keys from a profile's credential_process: the command is split as the AWS
// command line splits it and started directly (no shell), with the terminal's
// standard input so that it may ask its own questions.
//
// Its standard output is read up to MAX_KEYS_ANSWER_BYTES. Its standard
// error is passed on as it arrives to this program's standard error, as the
// AWS command line does (up to MAX_FORWARDED_ERROR_BYTES), and nowhere else:
// a helper may print a vault token or a password prompt there, and a failure's
// message reaches records that are kept (a server's last error, its history,
// the project file, a report). So a failure names only the profile, the
// program (not its arguments, which may hold secrets) and how it ended.
//
// The process runs in a process group of its own (which takes over the
// terminal while it runs, when this program has it), so that a process that
// passes the deadline or says too much is ended together with every process it
// started.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "stdlib_aws/credentials_provider.h"

namespace varnmoor::credentials {

inline constexpr std::chrono::seconds PROCESS_DEADLINE{120};
inline constexpr std::size_t MAX_FORWARDED_ERROR_BYTES = 64 * 1024;

struct ProcessOptions {
  std::chrono::milliseconds deadline = PROCESS_DEADLINE;
  // Receives the process's standard error as it arrives; unset: this
  // program's standard error.
  std::function<void(std::string_view)> error_output;
  // The clock the deadline is measured on; unset: the steady clock. For tests.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// Runs `command` of profile `profile` and reads its keys. Throws
// std::runtime_error.
AwsKeys run_credential_process(const std::string& command, const std::string& profile,
                               const ProcessOptions& options = {});

}  // namespace varnmoor::credentials
