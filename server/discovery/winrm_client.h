// A WinRM (WS-Management) client on libcurl that runs one PowerShell script in a
// remote shell: create the shell, run the command, receive its output and exit
// code, delete the shell.
//
// Authentication: NTLM for "domain\user" names and for every login over plain
// HTTP; Basic only over HTTPS, so a password never travels in Basic form over
// HTTP. NTLM is spoken here (ntlm.h), NTLMv2 only whatever the server's
// challenge offers, and logs in the kept-alive connection; a request that
// meets 401 on a new connection logs in again. HTTPS certificates and host names are verified. NTLM message encryption
// is not spoken: a Windows host at its default settings refuses unencrypted
// HTTP, and the error then tells the operator to use HTTPS on port 5986.
// The endpoint's host name is looked up within the read time-out (tcp_connect.h)
// when the client is made. One client belongs to one thread.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "discovery/command_output.h"

namespace varnmoor {

// A connection, authentication, protocol or time-out failure of the WinRM client.
class WinRMError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class WinRMAuth { NTLM, BASIC };

// NTLM for a name with a backslash and over HTTP; Basic for others over HTTPS.
WinRMAuth winrm_auth_for(bool https, const std::string& username);

struct WinRMOptions {
  std::string endpoint;              // "http(s)://host:port/wsman"
  std::string username;
  std::string password;
  int operation_timeout_s = 12;      // the server's time-out per operation
  double read_timeout_s = 17.0;      // ours per HTTP exchange
  std::string ca_file;               // extra trust anchors for HTTPS; empty: the system's
};

class WinRMClient {
 public:
  explicit WinRMClient(WinRMOptions options);
  ~WinRMClient();

  WinRMClient(const WinRMClient&) = delete;
  WinRMClient& operator=(const WinRMClient&) = delete;

  // Runs `script` with powershell.exe and returns its exit code and both
  // streams. The shell is deleted on every path. Throws WinRMError.
  CommandOutput run_powershell(std::string_view script);
  // The same with the script sent on the command's standard input, so that it
  // never appears on the host's command line (a script that carries secrets).
  CommandOutput run_powershell_from_input(std::string_view script);

 private:
  struct Response;
  // Runs powershell with `arguments`, then `input` (when not empty) on its standard input.
  CommandOutput run(const std::string& arguments, std::string_view input);
  // Looks the endpoint's host up within the read time-out, for libcurl to use.
  void resolve_endpoint();
  // The answer's body for status 200 (or a time-out fault); throws WinRMError otherwise.
  std::string post(const std::string& body);
  // One request with the login it needs (NTLM as described above).
  Response send(const std::string& body);
  // One HTTP POST with an optional Authorization value.
  Response exchange(const std::string& body, const std::string& authorization);

  struct Curl;
  WinRMOptions options_;
  bool https_ = false;
  bool ntlm_ = false;
  bool ntlm_connection_ = false;  // the current connection is logged in by NTLM
  std::unique_ptr<Curl> curl_;
};

}  // namespace varnmoor
