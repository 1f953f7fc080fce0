// Discovery over WinRM against the loopback endpoint in tests/fixtures/winrm.
#include <gtest/gtest.h>

#include "discovery/probes.h"
#include "discovery/scan.h"
#include "discovery/winrm_client.h"
#include "winrm_server.h"

namespace varnmoor {
namespace {

using testing::FIXTURES;
using testing::WinrmServer;

// Runs the scan functions and WinRMClient against a WinrmServer on the loopback address and checks
// both ends: the record or error the caller gets, and the events the server noted. Tests that need
// a server start their own, with options that set how it misbehaves, and read its events after the
// scan has returned. Targets made here carry the server's own password, so a login fails just
// where a test changes something. The last two tests need no server: they check the choice of
// endpoint and login method, and an empty target list.
ScanTarget windows_target(int port, const std::string& user) {
  ScanTarget target;
  target.host = "127.0.0.1";
  target.port = port;
  target.username = user;
  target.password = WinrmServer::password();
  target.os_hint = "Windows";
  target.wave = 4;
  return target;
}

TEST(WinrmScan, ProbeRunsInARemoteShellAndReachesTheWindowsParser) {
  // The option timeouts = 1 makes the server let one Receive run out, so the scan also has to ask
  // again.
  WinrmServer server({.user = "svc-scan", .domain = "CORP", .timeouts = 1});
  const SourceServer found = scan_target(windows_target(server.port(), "CORP\\svc-scan"), 5.0);
  EXPECT_EQ(found.hostname, "WIN-APP-07");
  EXPECT_EQ(found.os_version, "10.0.17763");
  EXPECT_EQ(found.cpus, 4);
  EXPECT_DOUBLE_EQ(found.ram_gb, 16.0);
  ASSERT_EQ(found.disks.size(), 2u);
  EXPECT_DOUBLE_EQ(found.disks[1].used_gb, 212.0);
  EXPECT_EQ(found.hypervisor, "Microsoft Hyper-V");
  // The record takes the address that was scanned.
  EXPECT_EQ(found.ip_address, "127.0.0.1");
  EXPECT_EQ(found.wave, 4);

  // The domain login passed the endpoint's NTLMv2 check, and the script arrived intact.
  const auto logins = server.events_of("ntlm");
  // Without this check back() on an empty list would be undefined behaviour.
  ASSERT_FALSE(logins.empty());
  EXPECT_EQ(logins.back()["domain"], "CORP");
  EXPECT_EQ(logins.back()["accepted"], true);
  const auto commands = server.events_of("command");
  // A repeated Receive must not start the script a second time.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]["command"], "powershell");
  EXPECT_EQ(commands[0]["script"], std::string(WINDOWS_PROBE));
  std::vector<std::string> actions;
  // Actions are kept in the order of arrival, so the comparison below covers the whole life of the
  // shell: three Receives are the one that timed out plus two that were answered.
  for (const auto& event : server.events_of("soap")) actions.push_back(event["action"]);
  // One receive timed out on the server and was asked again; the shell is deleted at the end.
  EXPECT_EQ(actions, (std::vector<std::string>{"Create", "Command", "Receive", "Receive", "Receive", "Signal", "Delete"}));
}

TEST(WinrmScan, PasswordIsNeverSentAsBasicOverHttp) {
  WinrmServer server;
  // A plain user name over HTTP: NTLM only, whatever the endpoint offers.
  EXPECT_NO_THROW(scan_target(windows_target(server.port(), "svc-scan"), 5.0));
  // Guards the loop below, which would pass without checking anything if the server had noted
  // nothing.
  ASSERT_FALSE(server.events().empty());
  for (const auto& event : server.events_of("request")) {
    EXPECT_NE(event["scheme"], "Basic") << event.dump();
  }
  EXPECT_TRUE(server.events_of("basic").empty());
  // Shows that a login did take place, and by NTLM.
  EXPECT_FALSE(server.events_of("ntlm").empty());
}

TEST(WinrmScan, FailuresBecomeErrorReports) {
  // 250 characters of error output, more than the 200 the report keeps.
  WinrmServer failing({.exit_code = 7, .stderr_text = std::string(250, 'x')});
  WinrmServer refusing({.refuse_unencrypted = true});
  WinrmServer healthy;
  // The healthy server with a wrong password: the refusal comes from the login alone.
  ScanTarget wrong_password = windows_target(healthy.port(), "svc-scan");
  wrong_password.password = "guess";

  struct Case {
    const char* name;
    ScanTarget target;
    std::string error_prefix;
  };
  // The prefix tells which layer failed: DiscoveryError when the script ran and returned a
  // non-zero status, WinRMError when the login or the connection failed.
  const std::vector<Case> cases = {
      {"non-zero exit status", windows_target(failing.port(), "svc-scan"),
       "DiscoveryError: WinRM error 7: " + std::string(200, 'x')},
      {"plain-text WinRM refused", windows_target(refusing.port(), "svc-scan"),
       "WinRMError: WinRM login refused by http://127.0.0.1:"},
      {"wrong password", wrong_password, "WinRMError: WinRM login refused by http://127.0.0.1:"},
      {"nothing listening", windows_target(testing::free_port(), "svc-scan"), "WinRMError: cannot reach http://127.0.0.1:"},
  };
  std::vector<ScanTarget> targets;
  for (const auto& c : cases) targets.push_back(c.target);
  std::mutex mutex;
  std::map<int, std::string> errors;  // by port
  const auto found = scan_targets(targets, {.concurrency = 0, .timeout = 5.0,
                                            .on_progress = [&](const std::string&, std::string_view status,
                                                               const std::optional<SourceServer>&,
                                                               const std::optional<std::string>& error) {
                                              // The callback is also told of other states, which
                                              // carry no error to store.
                                              if (status != "error") return;
                                              // The callback may run on a scan worker's thread, so
                                              // the map is locked.
                                              const std::lock_guard lock(mutex);
                                              // The key is the number of errors stored so far,
                                              // giving 0, 1, 2, 3 in order of arrival; that is
                                              // what lets the loop below match reports to cases by
                                              // index.
                                              errors[static_cast<int>(errors.size())] = error.value_or("");
                                            }});
  // A target that fails is reported through the callback and left out of the result; scan_targets
  // itself does not throw for it.
  EXPECT_TRUE(found.empty());
  // Checked before the loop, because operator[] on the map would quietly add an empty text for a
  // missing report.
  ASSERT_EQ(errors.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // One worker: reports arrive in target order.
    EXPECT_EQ(errors[static_cast<int>(i)].rfind(cases[i].error_prefix, 0), 0u)
        << cases[i].name << ": " << errors[static_cast<int>(i)];
  }
  // The prefix test above would also pass with longer text; equality shows that exactly 200 of the
  // 250 characters are kept.
  EXPECT_EQ(errors[0], "DiscoveryError: WinRM error 7: " + std::string(200, 'x'));
  // A refusal over plain HTTP has to tell the user the way out.
  EXPECT_NE(errors[1].find("use HTTPS on port 5986"), std::string::npos) << errors[1];
}

// An NTLM challenge without target information (an old server, or a man in the
// middle asking for a downgrade) once got the 24-byte NTLMv1 and LM responses,
// which crack offline to the password's hash. Every login is NTLMv2 with no LM
// response, whatever the challenge offers, over HTTP and HTTPS alike.
TEST(WinrmClient, NtlmLoginsAreNtlmV2WhateverTheChallengeOffers) {
  struct Case {
    const char* label;
    testing::WinrmOptions server;
    std::string username;
  };
  // The rows vary what could tempt the client into an older answer: missing target information, no
  // domain, and TLS. The HTTPS row uses a domain user because a plain name would log in by Basic
  // there.
  const std::vector<Case> cases = {
      {"challenge with target information", {.domain = "CORP"}, "CORP\\svc-scan"},
      {"challenge without target information", {.domain = "CORP", .no_target_info = true}, "CORP\\svc-scan"},
      {"without target information or domain", {.no_target_info = true}, "svc-scan"},
      {"without target information over HTTPS", {.domain = "CORP", .tls = true, .no_target_info = true},
       "CORP\\svc-scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WinrmServer server(c.server);
    const std::string scheme = c.server.tls ? "https" : "http";
    // The CA file is set for the TLS row alone, where the server's own certificate has to be
    // trusted.
    WinRMClient client({.endpoint = scheme + "://127.0.0.1:" + std::to_string(server.port()) + "/wsman",
                        .username = c.username, .password = WinrmServer::password(), .operation_timeout_s = 5,
                        .read_timeout_s = 10.0, .ca_file = c.server.tls ? server.cert().string() : std::string()});
    EXPECT_NO_THROW(client.run_powershell(WINDOWS_PROBE));
    const auto logins = server.events_of("ntlm");
    // The loop below needs at least one login to check.
    ASSERT_FALSE(logins.empty());
    for (const auto& login : logins) {
      EXPECT_EQ(login["accepted"], true) << login.dump();
      // An NTLMv2 answer is a 16-byte proof plus a data block, so it stays above 24 bytes even
      // when the challenge has no target information.
      EXPECT_GT(login["nt_length"].get<int>(), 24) << login.dump();  // NTLMv2, never the 24-byte NTLMv1
      // The LM field keeps its 24-byte length but holds zeros, so length and content are checked
      // apart.
      EXPECT_EQ(login["lm_length"], 24) << login.dump();
      EXPECT_EQ(login["lm_zero"], true) << login.dump();              // and no LM response
    }
    // One login per connection: the later requests ride the logged-in connection.
    EXPECT_EQ(logins.size(), 1u);
  }
}

// A host's fault text is quoted into the error, cut to a few KiB: a 6 MB
// fault once made a 6 MB error report and log line.
TEST(WinrmScan, AHugeFaultTextIsCutInTheError) {
  // 6 << 20 is 6291456 bytes of fault text.
  WinrmServer server({.fault_bytes = 6 << 20});
  try {
    scan_target(windows_target(server.port(), "svc-scan"), 5.0);
    // Reached when the scan throws nothing, which would otherwise let the test pass unchecked.
    FAIL() << "no failure";
  } catch (const WinRMError& error) {
    const std::string message = error.what();
    // Just the first 200 characters are printed on failure, so a message that was not cut does not
    // flood the log.
    EXPECT_EQ(message.rfind("WinRM fault from http://127.0.0.1:", 0), 0u) << message.substr(0, 200);
    // The limit leaves room for the kept text, the address and the note on the cut.
    EXPECT_LT(message.size(), 5000u);
    EXPECT_NE(message.find("xxxx [... "), std::string::npos);
    EXPECT_NE(message.find(" more bytes cut]"), std::string::npos);
  }
}

TEST(WinrmClient, BasicOnlyOverVerifiedHttps) {
  WinrmServer server({.tls = true});
  const std::string endpoint = "https://127.0.0.1:" + std::to_string(server.port()) + "/wsman";
  // Trusts the server's own certificate. With TLS and a user name without a domain, the client
  // logs in by Basic.
  WinRMClient trusted({.endpoint = endpoint, .username = "svc-scan", .password = WinrmServer::password(),
                       .operation_timeout_s = 5, .read_timeout_s = 10.0, .ca_file = server.cert().string()});
  const CommandOutput output = trusted.run_powershell(WINDOWS_PROBE);
  EXPECT_EQ(output.exit_status, 0);
  // The output must come back byte for byte, however the server split it into replies.
  EXPECT_EQ(output.out, testing::slurp(FIXTURES + "windows_probe_output.txt"));
  const auto basic = server.events_of("basic");
  ASSERT_FALSE(basic.empty());
  EXPECT_EQ(basic[0]["accepted"], true);

  // The same endpoint without its certificate among the trust anchors is refused before any login.
  const auto requests_before = server.events_of("request").size();
  // The same settings without the CA file, so the certificate is the one thing that can make the
  // difference.
  WinRMClient untrusted({.endpoint = endpoint, .username = "svc-scan", .password = WinrmServer::password(),
                         .operation_timeout_s = 5, .read_timeout_s = 10.0});
  try {
    untrusted.run_powershell(WINDOWS_PROBE);
    FAIL() << "an unverified certificate must be refused";
  } catch (const WinRMError& error) {
    // The failure counts as a failed connection, not as a refused login.
    EXPECT_EQ(std::string(error.what()).rfind("cannot reach " + endpoint, 0), 0u) << error.what();
  }
  // An unchanged count means no HTTP request reached the server, and so no password either.
  EXPECT_EQ(server.events_of("request").size(), requests_before);
}

TEST(WinrmScan, EndpointAndAuthenticationChoice) {
  struct Case {
    int port;
    std::string endpoint;
  };
  // Of these ports 5986 alone selects https; even 22 gets an http address.
  for (const auto& c : std::vector<Case>{{5986, "https://h:5986/wsman"}, {5985, "http://h:5985/wsman"},
                                         {22, "http://h:22/wsman"}}) {
    ScanTarget target;
    target.host = "h";
    target.port = c.port;
    EXPECT_EQ(scan_detail::winrm_endpoint(target), c.endpoint);
  }
  // The first argument says whether the endpoint uses HTTPS. A name with a domain gets NTLM either
  // way; a plain name gets Basic over HTTPS and NTLM without it.
  EXPECT_EQ(winrm_auth_for(true, "CORP\\ops"), WinRMAuth::NTLM);
  EXPECT_EQ(winrm_auth_for(false, "CORP\\ops"), WinRMAuth::NTLM);
  EXPECT_EQ(winrm_auth_for(true, "ops"), WinRMAuth::BASIC);
  EXPECT_EQ(winrm_auth_for(false, "ops"), WinRMAuth::NTLM);
  EXPECT_TRUE(scan_detail::is_windows_port(5985));
  EXPECT_TRUE(scan_detail::is_windows_port(5986));
  EXPECT_FALSE(scan_detail::is_windows_port(22));
  // Matching ignores case, as the capitals in this text show.
  EXPECT_TRUE(scan_detail::looks_windows("'echo' is not RECOGNIZED as an internal command"));
  // A shell that lacks nproc, a command of the Linux probe, counts as a sign of Windows too.
  EXPECT_TRUE(scan_detail::looks_windows("bash: nproc: command not found"));
  // A refused login says nothing about the system, so it must not lead to a try as Windows.
  EXPECT_FALSE(scan_detail::looks_windows("Permission denied"));
}

TEST(ScanTargets, EmptyListGivesNothingAndNoReport) {
  int reports = 0;
  // The lambda takes any arguments, since it merely counts calls.
  const auto found = scan_targets({}, {.on_progress = [&](auto&&...) { ++reports; }});
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace varnmoor
