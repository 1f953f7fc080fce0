// Keys from a profile's credential_process: the command is split as the AWS
// command line splits it and started directly (no shell), with the terminal's
// standard input so that it may ask its own questions. Its standard output is
// read up to MAX_KEYS_ANSWER_BYTES and its standard error up to a few KiB,
// within PROCESS_DEADLINE; a process that fails, says too much or takes too
// long gives an error naming the profile, the exit status and what it wrote
// on standard error.
#pragma once

#include <chrono>
#include <string>

#include "stdlib_aws/credentials_provider.h"

namespace varnmoor::credentials {

inline constexpr std::chrono::seconds PROCESS_DEADLINE{120};

// Runs `command` of profile `profile` and reads its keys. Throws
// std::runtime_error.
AwsKeys run_credential_process(const std::string& command, const std::string& profile,
                               std::chrono::milliseconds deadline = PROCESS_DEADLINE);

}  // namespace varnmoor::credentials
