// One host to probe, and the error type of discovery failures.
//
// A ScanTarget is built by the discovery dialog and read by the scan and the
// parsers. It carries the login password: never log or show a target whole.
#pragma once

#include <stdexcept>
#include <string>

namespace varnmoor {

struct ScanTarget {
  std::string host;           // host name or address to connect to
  int port = 22;              // SSH port, or the WinRM port 5985 / 5986
  std::string username = "root";  // for WinRM, "domain\user" is a domain login
  std::string password;
  std::string key_file;       // SSH private key; a leading "~" is the home folder
  bool user_keys = false;     // also offer the SSH agent's keys and ~/.ssh's default ones
  std::string os_hint;        // "windows" in any letter case forces the Windows probe
  std::string hostname_hint;  // host name to use when the probe reports none
  int wave = 1;
  std::string app_name;
  std::string environment;
};

// A discovery failure; carries its message and nothing else.
class DiscoveryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace varnmoor
