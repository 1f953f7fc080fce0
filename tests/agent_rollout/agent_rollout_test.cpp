// What the rollout reads from a host's hostile output, and what it lets out.
#include <gtest/gtest.h>

#include "agent_rollout/host_facts.h"
#include "agent_rollout/installer_script.h"
#include "agent_rollout/prerequisites.h"

namespace varnmoor::agent_rollout {
namespace {

// A fact line has to begin with this marker and its space, so the outputs below repeat M before
// each fact.
const std::string M = std::string(FACT_MARKER) + " ";

// Output that passes every Linux check; the cases below each spoil one thing in it. The greeting
// without a marker and the one line ending in CR LF are there on purpose: the parser has to skip
// the first and accept the second.
std::string healthy_linux() {
  return "Welcome to the host\n" + M + "privilege sudo\n" + M + "free_root_kb 20000000\n" + M +
         "free_tmp_kb 600000\r\n" + M + "free_memory_kb 400000\n" + M + "python yes\n" + M +
         "reach mgn.eu-west-1.amazonaws.com:443 yes\n" + M + "reach s3.eu-west-1.amazonaws.com:443 yes\n" + M +
         "download yes\n" + M + "end\n";
}

// With no endpoint URL configured, the endpoints are the region's own MGN and S3 hosts, the two
// that the healthy outputs report as reached.
CheckSettings eu_west() { return {agent_service_endpoints("eu-west-1", std::nullopt), "https://example/i"}; }

// Joins the names of the failed checks with commas, in result order, and gives an empty string
// when all passed. Comparing the whole string therefore also catches a check that failed without
// being expected to.
std::string failed_names(const std::vector<PrerequisiteResult>& results) {
  std::string names;
  for (const auto& result : results) {
    if (!result.passed) names += (names.empty() ? "" : ",") + result.name;
  }
  return names;
}

// Replaces the first occurrence only: changing "amazonaws.com:443 yes" to "no" touches the mgn
// line and leaves the s3 line reachable. When `from` is absent the text comes back unchanged, so a
// case whose pattern no longer matches the healthy output shows up as a missing failure.
std::string with(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The sizes sit just under round limits: 2097151 KB is one below 2 GiB (2 * 1024 * 1024 =
// 2097152), and 307199 KB is one below 300 MiB (300 * 1024 = 307200). A negative number, or one of
// 23 digits that no 64-bit integer holds, has to fail its check rather than wrap into a large
// amount of space. Output without its end line is reported as the single failure "check", however
// good the facts before it are.
TEST(Prerequisites, EachShortfallFailsItsOwnCheckOnly) {
  const struct {
    const char* name;
    std::string output;
    const char* failed;
  } cases[] = {
      {"healthy", healthy_linux(), ""},
      {"no sudo", with(healthy_linux(), "privilege sudo", "privilege none"), "root"},
      {"unknown privilege word", with(healthy_linux(), "privilege sudo", "privilege godmode"), "root"},
      {"small root", with(healthy_linux(), "free_root_kb 20000000", "free_root_kb 2097151"), "disk /"},
      {"full tmp", with(healthy_linux(), "free_tmp_kb 600000", "free_tmp_kb 0"), "disk /tmp"},
      {"little memory", with(healthy_linux(), "free_memory_kb 400000", "free_memory_kb 307199"), "memory"},
      {"no python", with(healthy_linux(), "python yes", "python no"), "python"},
      {"mgn unreachable", with(healthy_linux(), "amazonaws.com:443 yes", "amazonaws.com:443 no"),
       "443 mgn.eu-west-1.amazonaws.com:443"},
      {"no download", with(healthy_linux(), "download yes", "download no"), "download"},
      {"negative number", with(healthy_linux(), "free_tmp_kb 600000", "free_tmp_kb -5"), "disk /tmp"},
      {"huge number", with(healthy_linux(), "free_tmp_kb 600000", "free_tmp_kb 99999999999999999999999"), "disk /tmp"},
      {"cut off before its end", with(healthy_linux(), M + "end\n", ""), "check"},
      {"fact without the marker at its start", with(healthy_linux(), M + "python yes", "x" + M + "python yes"),
       "python"},
  };
  for (const auto& c : cases) {
    // The flag chooses the host's system: false for the Linux checks here, true for the Windows
    // ones in the next test.
    const auto results = evaluate_prerequisites(parse_host_facts(c.output), false, eu_west());
    EXPECT_EQ(failed_names(results), c.failed) << c.name;
  }
}

// The Windows output carries no python or /tmp fact and still passes, so those checks must not be
// asked of a Windows host.
TEST(Prerequisites, WindowsNeedsAnAdministratorAndSpaceOnTheSystemDrive) {
  const std::string healthy = M + "privilege admin\n" + M + "free_system_kb 3000000\n" + M + "free_memory_kb 400000\n" +
                              M + "reach mgn.eu-west-1.amazonaws.com:443 yes\n" + M +
                              "reach s3.eu-west-1.amazonaws.com:443 yes\n" + M + "download yes\n" + M + "end\n";
  EXPECT_EQ(failed_names(evaluate_prerequisites(parse_host_facts(healthy), true, eu_west())), "");
  // The privilege word has to be the one the Windows check expects; "root" does not count as an
  // administrator.
  EXPECT_EQ(failed_names(evaluate_prerequisites(parse_host_facts(with(healthy, "privilege admin", "privilege root")),
                                                true, eu_west())),
            "administrator");
  EXPECT_EQ(failed_names(evaluate_prerequisites(
                parse_host_facts(with(healthy, "free_system_kb 3000000", "free_system_kb 10")), true, eu_west())),
            "disk system drive");
}

// A configured URL replaces both regional hosts by its own single one. The label is host and port:
// the port is the URL's, or else the scheme's default (80 for http, 443 for https), the path is
// dropped, and an IPv6 address keeps its brackets.
TEST(Prerequisites, ServiceEndpointsFollowTheConfiguredEndpoint) {
  const struct {
    std::optional<std::string> url;
    std::vector<std::string> labels;
  } cases[] = {
      {std::nullopt, {"mgn.ap-south-1.amazonaws.com:443", "s3.ap-south-1.amazonaws.com:443"}},
      {"https://127.0.0.1:8443", {"127.0.0.1:8443"}},
      {"http://127.0.0.2/path", {"127.0.0.2:80"}},
      {"https://[::1]:9443/", {"[::1]:9443"}},
      {"https://proxy.internal", {"proxy.internal:443"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> labels;
    for (const auto& endpoint : agent_service_endpoints("ap-south-1", c.url)) labels.push_back(endpoint.label());
    EXPECT_EQ(labels, c.labels) << c.url.value_or("none");
  }
}

// The host decides how many reach lines it prints, so the parser keeps at most MAX_REACH_FACTS of
// them. The loop has to print at least that many for the sizes to be equal: raise its 100 if the
// limit ever goes above it.
TEST(HostFacts, ReachFactsAreBoundedAndPlain) {
  std::string output;
  for (int i = 0; i < 100; ++i) output += M + "reach host" + std::to_string(i) + ":443 yes\n";
  // The hex escape ends before the "n", which is no hex digit, so the name holds a single control
  // character.
  output += M + "reach bad\x01name:443 yes\n";
  const HostFacts facts = parse_host_facts(output);
  EXPECT_EQ(facts.reach.size(), MAX_REACH_FACTS);
}

// The secret holds a quote and the token a command substitution, the two things that would break
// out of careless quoting or run on the host.
TEST(InstallerScript, KeysTravelOnlyAsQuotedFlagsAndTheScriptCleansUp) {
  InstallSettings settings{"us-east-1", "https://example/installer", {}};
  settings.keys.access_key_id = "ASIAKEY";
  settings.keys.secret_access_key = "se'cret";
  settings.keys.session_token = "tok$(reboot)";
  const std::string script = linux_install_script(settings);
  // A POSIX shell has no escape inside single quotes, so se'cret is written by closing the quote,
  // adding \' and opening it again. $(reboot) stays plain text within the quotes. Input from
  // /dev/null keeps the installer from reading the standard input that the script itself may be
  // arriving on.
  EXPECT_NE(script.find("--aws-access-key-id 'ASIAKEY' --aws-secret-access-key 'se'\\''cret' "
                        "--aws-session-token 'tok$(reboot)' --no-prompt </dev/null"),
            std::string::npos)
      << script;
  // The EXIT trap removes the folder however the script ends, a failed installer included.
  EXPECT_NE(script.find("trap 'rm -rf \"$dir\"' EXIT"), std::string::npos);
  const std::string windows = windows_install_script(settings);
  // PowerShell writes a quote inside a single-quoted string by doubling it, and does not expand $(
  // ) there.
  EXPECT_NE(windows.find("'--aws-secret-access-key', 'se''cret', '--aws-session-token', 'tok$(reboot)', '--no-prompt'"),
            std::string::npos)
      << windows;
  EXPECT_NE(windows.find("finally { Remove-Item -Recurse -Force $dir"), std::string::npos);
}

// Success takes both a finished download and a marked exit status of 0. A missing status, one too
// large for a 32-bit int, or an "exit 0" without the marker, which the installer could print
// itself, all count as failure.
TEST(InstallerScript, OutcomeAndRedactedOutput) {
  const std::string I = std::string(INSTALL_MARKER) + " ";
  const struct {
    std::string output;
    bool succeeded;
  } cases[] = {
      {I + "download ok\n" + I + "exit 0\n", true},
      {I + "download ok\r\n" + I + "exit 0\r\n", true},
      {I + "download ok\n" + I + "exit 3\n", false},
      {I + "download failed\n", false},
      {I + "download ok\n", false},
      {I + "download ok\n" + I + "exit 99999999999\n", false},
      {"exit 0\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_install_output(c.output).succeeded(), c.succeeded) << c.output;

  Credentials keys;
  keys.access_key_id = "ASIAEXAMPLEKEY";
  keys.secret_access_key = "very-secret-value";
  keys.session_token = "session-token-value";
  // The secrets come after 10000 filler characters, so the text has to be shortened as well as
  // redacted.
  const std::string noisy = std::string(10000, 'x') + " very-secret-value ASIAEXAMPLEKEY session-token-value";
  const std::string logged = redact_installer_output(noisy, keys);
  EXPECT_LE(logged.size(), MAX_LOGGED_OUTPUT + 3);
  for (const char* secret : {"very-secret-value", "ASIAEXAMPLEKEY", "session-token-value"}) {
    EXPECT_EQ(logged.find(secret), std::string::npos);
  }
  // A cut through a secret leaves no piece of it either.
  const std::string at_cut = "very-secret-value" + std::string(MAX_LOGGED_OUTPUT - 5, 'y');
  // The text is 17 + MAX_LOGGED_OUTPUT - 5 characters, 12 over the limit. Keeping the last
  // MAX_LOGGED_OUTPUT of them before redacting would drop "very-secret-" and leave "value", which
  // no longer matches the whole secret; redaction has to come before the cut.
  EXPECT_EQ(redact_installer_output(at_cut, keys).find("value"), std::string::npos);
}

}  // namespace
}  // namespace varnmoor::agent_rollout
