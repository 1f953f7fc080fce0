// The question asked before a run against a real AWS account, in the window's
// dialog and at the command line's prompt alike.
#pragma once

#include <cstddef>
#include <string>

namespace varnmoor {

// "LIVE AWS: this will create real resources and incur charges for" + line
// break + count + " server(s) in " + region + ". Continue?"
inline std::string live_run_question(std::size_t server_count, const std::string& region) {
  return "LIVE AWS: this will create real resources and incur charges for\n" + std::to_string(server_count) +
         " server(s) in " + region + ". Continue?";
}

}  // namespace varnmoor
