// Helpers shared by the benchmarks that measure a Python peer in the same run:
// best-of-N wall-clock timing and running a small Python script that prints
// its own timing in seconds.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnmoor::bench {

// Fastest of `runs` calls of `work`, in seconds.
template <typename Work>
double best_seconds(int runs, Work&& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

// Runs `script` with `interpreter` (python3 from the PATH unless a peer needs
// the one holding its module), passing `arguments` (each quoted for the shell,
// none holding a quote); the script prints one number, a time in seconds.
// Throws when the interpreter fails.
inline double python_seconds(const std::filesystem::path& folder, const std::string& script,
                             const std::vector<std::string>& arguments, const std::string& interpreter = "python3") {
  const auto script_path = folder / "peer.py";
  std::ofstream(script_path) << script;
  std::string command = "'" + interpreter + "' '" + script_path.string() + "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot start " + interpreter);
  char buffer[128] = {};
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  if (::pclose(pipe) != 0 || !read) throw std::runtime_error("the python3 peer failed: " + command);
  return std::stod(buffer);
}

inline double python_seconds(const std::filesystem::path& folder, const std::string& script,
                             const std::filesystem::path& argument) {
  return python_seconds(folder, script, std::vector<std::string>{argument.string()});
}

// User and system CPU seconds this process has used so far, all threads.
inline double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline std::filesystem::path scratch_folder(const char* name) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
  return pattern;
}

}  // namespace varnmoor::bench
