// Runs a short Python script over an input file and gives its standard output:
// the reference the number and JSON writers are compared with.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "util/file_io.h"

namespace varnmoor::testing {

inline std::string run_python(const std::string& script, const std::string& input) {
  char folder_template[] = "/tmp/varnmoor-python-XXXXXX";
  if (!mkdtemp(folder_template)) throw std::runtime_error("cannot create a scratch folder");
  const std::filesystem::path folder = folder_template;
  write_file_atomic(folder / "script.py", script);
  write_file_atomic(folder / "input", input);
  const std::string command = std::string(VARNMOOR_PYTHON3) + " " + (folder / "script.py").string() + " < " +
                              (folder / "input").string() + " > " + (folder / "output").string();
  const int status = std::system(command.c_str());
  std::string output = status == 0 ? read_file(folder / "output") : std::string();
  std::filesystem::remove_all(folder);
  if (status != 0) throw std::runtime_error("python3 failed: " + command);
  return output;
}

}  // namespace varnmoor::testing
