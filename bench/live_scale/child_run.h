// One varnmoor-cli run as a child process, watched from outside: its CPU and
// peak memory (from wait4), the bytes it wrote (from /proc/<pid>/io, less what
// it printed), and how far the files it keeps fell behind while it ran.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varnmoor::bench {

struct ChildRun {
  int status = -1;
  double wall_s = 0;
  double cpu_s = 0;             // user + system
  long peak_kib = 0;            // maximum resident set
  long long written = 0;        // bytes passed to write() and the like, less the output read from it
  long long printed = 0;        // bytes on its standard output and error
  double longest_quiet_s = 0;   // the longest time the watched files went unchanged while it ran
  std::string tail;             // the last lines it printed
};

// Runs `program` with `args` in `folder` with `environment` added, watching
// the modification times of `watched` (files that may not exist yet).
ChildRun run_child(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& folder,
                   const std::vector<std::string>& environment, const std::vector<std::filesystem::path>& watched);

}  // namespace varnmoor::bench
