// What one remote command gave back.
#pragma once

#include <cstddef>
#include <string>

namespace varnmoor {

// A probe answer is a few kilobytes. A host that sends more than this on one
// stream, or keeps a command going past this many time-outs, is not answering a
// probe; the command fails instead of filling memory or holding a worker forever.
inline constexpr std::size_t MAX_COMMAND_OUTPUT = 8u << 20;
inline constexpr int MAX_COMMAND_TIMEOUTS = 10;

struct CommandOutput {
  int exit_status = -1;  // -1 when the transport does not report one
  std::string out;       // standard output, raw bytes
  std::string err;       // standard error, raw bytes
};

}  // namespace varnmoor
