// The loopback WinRM endpoint of tests/fixtures/winrm as a test object: started
// on a free port, its request log readable, stopped at the end.
#pragma once

#include <map>
#include <sstream>

#include "test_support.h"
#include "util/json.h"

namespace varnmoor::testing {

inline const std::string FIXTURES = std::string(VARNMOOR_SOURCE_DIR) + "/tests/fixtures/winrm/";

struct WinrmOptions {
  std::string user = "svc-scan";
  std::string domain;
  int exit_code = 0;
  std::string stderr_text;
  int timeouts = 0;
  bool refuse_unencrypted = false;
  bool tls = false;
  bool no_target_info = false;  // NTLM challenges in the oldest form, without target information
  int fault_bytes = 0;          // the command is answered with a fault text this long
  std::string output_file;      // the recorded output every command gets; empty: the Windows probe's
};

// The Python endpoint, started on a free loopback port and stopped at the end.
class WinrmServer {
 public:
  explicit WinrmServer(const WinrmOptions& options = {}) : dir_("varnmoor-winrm") {
    std::vector<std::string> argv = {"/usr/bin/python3", FIXTURES + "winrm_server.py",
                                     "--port-file", (dir_.path / "port").string(),
                                     "--log", log().string(),
                                     "--output", options.output_file.empty() ? FIXTURES + "windows_probe_output.txt" : options.output_file,
                                     "--user", options.user, "--domain", options.domain,
                                     "--password", password(),
                                     "--exit-code", std::to_string(options.exit_code),
                                     "--stderr", options.stderr_text,
                                     "--timeouts", std::to_string(options.timeouts)};
    if (options.refuse_unencrypted) argv.push_back("--refuse-unencrypted");
    if (options.no_target_info) argv.push_back("--no-target-info");
    if (options.fault_bytes > 0) argv.insert(argv.end(), {"--fault-bytes", std::to_string(options.fault_bytes)});
    if (options.tls) {
      const auto key = dir_.path / "key.pem";
      const int made = run({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                            key.string(), "-out", cert().string(), "-days", "1", "-subj", "/CN=127.0.0.1",
                            "-addext", "subjectAltName=IP:127.0.0.1"});
      if (made != 0) throw std::runtime_error("openssl could not make the endpoint's test certificate");
      argv.insert(argv.end(), {"--tls-cert", cert().string(), "--tls-key", key.string()});
    }
    pid_ = spawn(argv);
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_.path / "port"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!std::filesystem::exists(dir_.path / "port")) {
      stop_process(pid_);
      throw std::runtime_error("the WinRM test endpoint did not start");
    }
    port_ = std::stoi(slurp(dir_.path / "port"));
  }
  ~WinrmServer() { stop_process(pid_); }

  int port() const { return port_; }
  static std::string password() { return "S3cret!pass"; }
  std::filesystem::path cert() const { return dir_.path / "cert.pem"; }

  // Every request the endpoint logged, in order.
  std::vector<Json> events() const {
    std::vector<Json> out;
    // The log is read afresh on each call, one JSON object per line; a log not yet written gives
    // an empty list.
    std::istringstream lines(slurp(log()));
    for (std::string line; std::getline(lines, line);) out.push_back(parse_json(line));
    return out;
  }
  std::vector<Json> events_of(const std::string& kind) const {
    std::vector<Json> out;
    for (const auto& event : events()) {
      if (event["event"] == kind) out.push_back(event);
    }
    return out;
  }

 private:
  std::filesystem::path log() const { return dir_.path / "requests.jsonl"; }

  // The destructor's body ends the endpoint before members are destroyed, so the folder is removed
  // after its writer has gone.
  TempDir dir_;
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace varnmoor::testing
