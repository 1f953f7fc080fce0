// What one remote command gave back.
#pragma once

#include <string>

namespace varnmoor {

struct CommandOutput {
  int exit_status = -1;  // -1 when the transport does not report one
  std::string out;       // standard output, raw bytes
  std::string err;       // standard error, raw bytes
};

}  // namespace varnmoor
