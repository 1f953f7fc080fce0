// Environment variables set for one test case and put back afterwards.
#pragma once

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

namespace varnmoor::credentials {

class ScopedEnvironment {
 public:
  // Unsets every variable of `cleared`, then sets `values`; the destructor
  // restores every variable touched.
  ScopedEnvironment(const std::vector<std::string>& cleared,
                    const std::vector<std::pair<std::string, std::string>>& values) {
    for (const std::string& name : cleared) touch(name);
    for (const auto& [name, value] : values) {
      touch(name);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const std::string& name : touched_) ::unsetenv(name.c_str());
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void touch(const std::string& name) {
    if (const char* old = ::getenv(name.c_str())) saved_.emplace_back(name, old);
    ::unsetenv(name.c_str());
    touched_.push_back(name);
  }
  std::vector<std::string> touched_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace varnmoor::credentials
