// Fuzzes the "@revoked" check over a damaged or hostile known-hosts file and
// host names. The input is the file's text, then (after NUL bytes) the host
// name and the key. Besides the sanitizers' checks: a single host pattern
// (no list, no negation, no hash) matches exactly when fnmatch(3) matches it
// with letter case ignored, the reference for OpenSSH's "*" and "?" rules.
#include <fnmatch.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "discovery/known_hosts.h"
#include "fuzz_input.h"

namespace {

using varnmoor::fuzz::require;
namespace known_hosts = varnmoor::known_hosts;

// Patterns whose meaning fnmatch shares: no list, negation, hash, character
// class or escape; names of printable ASCII, as host names are.
bool comparable(std::string_view pattern, std::string_view name) {
  if (pattern.empty() || pattern.front() == '!' || pattern.starts_with("|1|")) return false;
  if (pattern.find_first_of(",[]\\") != std::string_view::npos) return false;
  for (const std::string_view text : {pattern, name}) {
    for (const char c : text) {
      if (c <= ' ' || c > '~') return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [text, name, key] = varnmoor::fuzz::split_at_nul<3>(varnmoor::fuzz::as_text(data, size));
  (void)known_hosts::is_revoked(text, name, key);
  (void)known_hosts::host_matches(text, name);
  if (comparable(text, name)) {
    const bool reference = ::fnmatch(std::string(text).c_str(), std::string(name).c_str(), FNM_CASEFOLD) == 0;
    require(known_hosts::host_matches(text, name) == reference, "a host pattern matches as fnmatch matches it");
  }
  return 0;
}
