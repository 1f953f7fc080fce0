// Helpers shared by the benchmarks that measure a Python peer in the same run:
// best-of-N wall-clock timing and running a small Python script that prints
// its own timing in seconds.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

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

// Runs `script` with python3, passing `argument`; the script prints one number,
// its best time in seconds. Throws when python3 fails.
inline double python_seconds(const std::filesystem::path& folder, const std::string& script,
                             const std::filesystem::path& argument) {
  const auto script_path = folder / "peer.py";
  std::ofstream(script_path) << script;
  const std::string command = "python3 '" + script_path.string() + "' '" + argument.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot start python3");
  char buffer[128] = {};
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  if (::pclose(pipe) != 0 || !read) throw std::runtime_error("the python3 peer failed: " + command);
  return std::stod(buffer);
}

inline std::filesystem::path scratch_folder(const char* name) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
  return pattern;
}

}  // namespace varnmoor::bench
