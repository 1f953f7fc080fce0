// Discovery over real SSH against an OpenSSH server on 127.0.0.1.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "discovery/probes.h"
#include "discovery/scan.h"
#include "discovery/ssh_session.h"
#include "sshd_server.h"
#include "util/number_format.h"

namespace varnmoor {
namespace {

using testing::HomeOverride;
using testing::SshdServer;

// Runs scan_target and scan_targets against live sshd instances and checks the records, the errors
// and the known_hosts file they leave behind. Every test puts a HomeOverride in scope before it
// scans, so recorded host keys land in a home of its own. scan_target throws on failure, while
// scan_targets leaves the failed host out of its result and tells the progress callback, whose
// calls a Recorder stores as Report entries. Some servers are started with a command that stands
// in for the remote shell, to play a Windows host, a broken one or an endless one.
struct Report {
  std::string host;
  std::string status;
  std::string error;
  int wave = 0;
};

// Collects progress reports from the scan's workers.
struct Recorder {
  // Guards reports while workers are running. The tests read the vector without it, so they do so
  // after scan_targets has returned.
  std::mutex mutex;
  std::vector<Report> reports;
  // The returned function holds a pointer to this Recorder, which therefore has to outlive the
  // scan it is passed to.
  ScanProgress callback() {
    return [this](const std::string& host, std::string_view status, const std::optional<SourceServer>& server,
                  const std::optional<std::string>& error) {
      // Workers may report at the same time, and push_back on a shared vector is not thread-safe.
      const std::lock_guard lock(mutex);
      // Host and status are copied, since the references and the view need not stay valid after
      // the call. A missing error becomes an empty string and a missing server wave 0.
      reports.push_back({host, std::string(status), error.value_or(""), server ? server->wave : 0});
    };
  }
};

// Gives a command's standard output without trailing newlines and spaces. Lines longer than the
// buffer arrive in pieces and are joined again. If the pipe cannot be opened the result is empty.
std::string shell_output(const char* command) {
  std::string out;
  FILE* pipe = popen(command, "r");
  char buffer[256];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  if (pipe != nullptr) pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

double mem_total_gib() {
  const std::string kib = shell_output("grep MemTotal /proc/meminfo | awk '{print $2}'");
  // Mirrors the unit and rounding of the parsed record, KiB to GiB at one decimal: 8388608 KiB
  // give 8.0. std::stod throws if the command printed nothing, which fails the calling test.
  return round_half_even(std::stod(kib) / 1024.0 / 1024.0, 1);
}

std::string fixture(const std::string& relative) {
  // The source directory comes in as a macro from the build, so fixtures are found whatever the
  // working directory is.
  return std::string(VARNMOOR_SOURCE_DIR) + "/tests/fixtures/" + relative;
}

TEST(SshScan, ProbesThisMachineAndRecordsItsHostKey) {
  HomeOverride home;
  SshdServer sshd;
  const SourceServer server = scan_target(sshd.target(), 15.0);

  // The expected values come from commands run on this machine, because the server under test runs
  // here too.
  EXPECT_EQ(server.hostname, shell_output("hostname -f 2>/dev/null || hostname"));
  cpu_set_t cpus;
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  // Counts the CPUs this process may run on, not those installed, so the check also holds under an
  // affinity mask, which child processes inherit.
  EXPECT_EQ(server.cpus, CPU_COUNT(&cpus));
  EXPECT_DOUBLE_EQ(server.ram_gb, mem_total_gib());
  EXPECT_EQ(server.architecture, shell_output("uname -m"));
  EXPECT_EQ(server.ssh_port, sshd.port());
  EXPECT_EQ(server.ssh_user, SshdServer::user());
  EXPECT_TRUE(server.discovered);

  // Trust on first use: one entry in OpenSSH's "[host]:port" form for a port other than 22.
  const std::string known = testing::slurp(home.known_hosts());
  EXPECT_EQ(known.rfind("[127.0.0.1]:" + std::to_string(sshd.port()) + " ssh-ed25519 ", 0), 0u) << known;
  // One newline means one entry.
  EXPECT_EQ(std::count(known.begin(), known.end(), '\n'), 1);

  // A second scan trusts the recorded key and adds nothing.
  EXPECT_NO_THROW(scan_target(sshd.target(), 15.0));
  EXPECT_EQ(testing::slurp(home.known_hosts()), known);
}

TEST(SshScan, ChangedHostKeyIsRefusedAndTheFirstKeyKept) {
  // The same key type (a plain change) and another type (which must not pass as a new host).
  for (const std::string type : {"ed25519", "ecdsa"}) {
    // A new home and server for each key type, so that the first scan records a key with nothing
    // known before.
    HomeOverride home;
    SshdServer sshd;
    ASSERT_NO_THROW(scan_target(sshd.target(), 15.0));
    // Kept to show later that the refused key neither replaced this entry nor was added beside it.
    const std::string first_key = testing::slurp(home.known_hosts());

    sshd.replace_host_key(type);
    Recorder recorder;
    const auto found =
        scan_targets({sshd.target()}, {.concurrency = 2, .timeout = 15.0, .on_progress = recorder.callback()});
    EXPECT_TRUE(found.empty()) << type;
    // ASSERT, not EXPECT: the next lines index both reports and must not run if one is missing.
    ASSERT_EQ(recorder.reports.size(), 2u) << type;
    EXPECT_EQ(recorder.reports[0].status, "connecting");
    EXPECT_EQ(recorder.reports[1].status, "error");
    // The report's text starts with the name of the error type, which tells a refused key from a
    // failed connection.
    EXPECT_EQ(recorder.reports[1].error.rfind("HostKeyError: ", 0), 0u) << type << ": " << recorder.reports[1].error;
    EXPECT_EQ(testing::slurp(home.known_hosts()), first_key) << type;
  }
}

// A key on a matching "@revoked" line is refused as OpenSSH refuses it, even
// when a plain line trusts it, and nothing is written; libssh alone skipped such
// lines, trusted the revoked key on first use and recorded it. OpenSSH's own
// client, given the same file, is the judge of which lines apply.
TEST(SshScan, RevokedHostKeysAreRefusedAsOpenSshRefusesThem) {
  SshdServer sshd;
  const std::string port = std::to_string(sshd.port());
  std::istringstream public_key(testing::slurp(sshd.dir() / "host_key.pub"));
  std::string type, key;
  // A public key file holds the type, the key and a comment; the first two are what a known_hosts
  // line needs.
  public_key >> type >> key;
  const std::string name = "[127.0.0.1]:" + port;
  // The host's entry hashed by OpenSSH's own ssh-keygen.
  const testing::TempDir scratch("varnmoor-hash");
  testing::spit(scratch.path / "plain", name + " " + type + " " + key + "\n");
  // ssh-keygen -H rewrites the file in place with hashed host names. The salt is random, so the
  // hashed name has to be made at run time and cannot be a constant.
  ASSERT_EQ(testing::run({"/usr/bin/ssh-keygen", "-q", "-H", "-f", (scratch.path / "plain").string()}), 0);
  std::istringstream hashed_line(testing::slurp(scratch.path / "plain"));
  std::string hashed;
  hashed_line >> hashed;
  // "|1|" opens a hashed name in known_hosts. Without this check, a plain name would make the
  // hashed case below test nothing new.
  ASSERT_EQ(hashed.rfind("|1|", 0), 0u) << hashed;

  struct Case {
    const char* label;
    std::string known_hosts;
    bool refused;
  };
  const std::string other_key = "AAAAC3NzaC1lZDI1NTE5AAAAIKvM8ZPUmxjWQpNAlYtqTdhWd7SKqBDVCQDfHr5cX3ZN";
  // A revocation applies if both its host pattern and its key match. In "*,!name" the negated
  // entry outweighs the "*", so the line does not cover this host. In the wildcard list the
  // brackets and the port are literal text and "?" stands for the final 1.
  const std::vector<Case> cases = {
      {"revoked for every host", "@revoked * " + type + " " + key + "\n", true},
      {"revoked although trusted", name + " " + type + " " + key + "\n@revoked " + name + " " + type + " " + key + "\n",
       true},
      {"revoked under a hashed name", "# comment\n@revoked " + hashed + " " + type + " " + key + " old key\n", true},
      {"revoked by a wildcard list", "@revoked 10.0.0.1,[127.0.0.?]:" + port + " " + type + " " + key + "\n", true},
      {"revocation negated for this host", "@revoked *,!" + name + " " + type + " " + key + "\n", false},
      {"another key revoked", "@revoked * ssh-ed25519 " + other_key + "\n", false},
      {"revoked for other hosts", "@revoked 10.0.0.* " + type + " " + key + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HomeOverride home;
    std::filesystem::create_directories(home.known_hosts().parent_path());
    // Written before the scan, so the scan meets the file as a user would have left it.
    testing::spit(home.known_hosts(), c.known_hosts);
    // OpenSSH's verdict on a copy of the same file.
    testing::spit(scratch.path / "openssh_known_hosts", c.known_hosts);
    // accept-new lets ssh record an unknown key, which would alter the file, hence the copy. The
    // empty configuration and global host file keep this machine's own settings out, and BatchMode
    // stops ssh from waiting at a prompt.
    const int openssh = testing::run({"/usr/bin/ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o",
                                      "StrictHostKeyChecking=accept-new", "-o",
                                      "UserKnownHostsFile=" + (scratch.path / "openssh_known_hosts").string(), "-o",
                                      "GlobalKnownHostsFile=/dev/null", "-o", "IdentitiesOnly=yes", "-i",
                                      sshd.client_key().string(), "-p", port, "-l", SshdServer::user(), "127.0.0.1",
                                      "true"});
    // The remote command is "true", so a nonzero status means that ssh did not get through. This
    // checks the table's expectation itself before the scan is held to it.
    EXPECT_EQ(openssh != 0, c.refused) << "OpenSSH exit status " << openssh;
    if (c.refused) {
      // Written as try and catch, not EXPECT_THROW, because the message has to name the file with
      // the revoking line.
      try {
        scan_target(sshd.target(), 15.0);
        ADD_FAILURE() << "a revoked key was accepted";
      } catch (const HostKeyError& error) {
        EXPECT_NE(std::string(error.what()).find("is marked @revoked in " + home.known_hosts().string()),
                  std::string::npos) << error.what();
      }
      // A refusal must leave the file byte for byte as it was.
      EXPECT_EQ(testing::slurp(home.known_hosts()), c.known_hosts);
    } else {
      EXPECT_NO_THROW(scan_target(sshd.target(), 15.0));
    }
  }
}

// The scan connects the socket itself (to bound name resolution) and hands it
// to libssh, which leaves closing it to its owner: every path closes it once.
TEST(SshScan, SessionsCloseTheirSocketsOnEveryPath) {
  HomeOverride home;
  SshdServer sshd;
  // This server accepts the login but runs /bin/false, so the failure comes after the session is
  // set up.
  SshdServer failing_shell("/bin/false");
  // The iterator has a descriptor of its own open while counting. It is included in both counts
  // and so cancels out.
  const auto open_descriptors = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
  // A first scan before the baseline, so that descriptors opened once and kept by libraries are
  // not taken for a leak.
  ASSERT_NO_THROW(scan_target(sshd.target(), 15.0));
  const auto before = open_descriptors();
  ScanTarget wrong_password = sshd.target();
  wrong_password.key_file.clear();
  wrong_password.password = "wrong";
  // Repeating the three paths makes a leak add up: one lost socket per scan would leave nine extra
  // descriptors.
  for (int round = 0; round < 3; ++round) {
    EXPECT_NO_THROW(scan_target(sshd.target(), 15.0));
    EXPECT_THROW(scan_target(wrong_password, 15.0), SSHError);
    EXPECT_THROW(scan_target(failing_shell.target(), 15.0), DiscoveryError);  // probe fails after login
  }
  sshd.replace_host_key("ecdsa");
  // Has to come last, since after the key change a scan of this server no longer succeeds.
  EXPECT_THROW(scan_target(sshd.target(), 15.0), HostKeyError);
  EXPECT_EQ(open_descriptors(), before);
}

TEST(SshScan, EachBadHostEndsAsOneErrorReport) {
  HomeOverride home;
  SshdServer sshd;
  const testing::TempDir scratch("varnmoor-keys");
  const auto unreadable_key = scratch.path / "not_a_key";
  testing::spit(unreadable_key, "this is no private key\n");

  struct Case {
    const char* name;
    ScanTarget target;
    std::string error_prefix;
  };
  ScanTarget wrong_password = sshd.target();
  wrong_password.key_file.clear();
  wrong_password.password = "definitely-not-the-password";
  ScanTarget closed_port = sshd.target();
  // Nothing listens on the port when it is picked, so the connection is refused.
  closed_port.port = testing::free_port();
  ScanTarget bad_key = sshd.target();
  bad_key.key_file = unreadable_key.string();
  ScanTarget missing_key = sshd.target();
  // The "~" must expand to the overridden home; the expected message below holds the full path.
  missing_key.key_file = "~/no/such/key";
  ScanTarget unknown_host = sshd.target();
  // The .invalid top-level domain is reserved and never resolves.
  unknown_host.host = "no-such-host.invalid";
  ScanTarget no_login = sshd.target();
  no_login.key_file.clear();

  const std::vector<Case> cases = {
      {"wrong password", wrong_password, "SSHError: authentication failed for "},
      {"closed port", closed_port, "SSHError: cannot connect to 127.0.0.1:"},
      {"unreadable key file", bad_key, "SSHError: cannot read the private key file " + unreadable_key.string()},
      {"missing key file, ~ expanded", missing_key,
       "SSHError: cannot read the private key file " + (home.path() / "no/such/key").string()},
      {"unresolvable host name", unknown_host, "SSHError: cannot connect to no-such-host.invalid:"},
      {"no password and no key", no_login, "SSHError: no password or private key file given"},
  };
  std::vector<ScanTarget> targets;
  for (const auto& c : cases) targets.push_back(c.target);
  targets.push_back(sshd.target());  // a good host among the bad ones is still found

  Recorder recorder;
  // With three workers the errors can arrive in an order other than that of the targets, so they
  // are matched by prefix below and not by index.
  const auto found = scan_targets(targets, {.concurrency = 3, .timeout = 10.0, .on_progress = recorder.callback()});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ssh_port, sshd.port());
  // Each target gives two reports, "connecting" and its outcome: 14 for the seven targets.
  ASSERT_EQ(recorder.reports.size(), 2 * targets.size());
  std::vector<std::string> errors;
  for (const auto& report : recorder.reports) {
    if (report.status == "error") errors.push_back(report.error);
  }
  ASSERT_EQ(errors.size(), cases.size()) << ::testing::PrintToString(errors);
  for (const auto& c : cases) {
    const auto matching = std::count_if(errors.begin(), errors.end(),
                                        [&](const std::string& error) { return error.rfind(c.error_prefix, 0) == 0; });
    // Exactly one match per case shows that no host is reported twice and that no error took
    // another's place.
    EXPECT_EQ(matching, 1) << c.name << ": no single error starting with \"" << c.error_prefix << "\" in "
                           << ::testing::PrintToString(errors);
  }
  EXPECT_FALSE(tcp_probe("127.0.0.1", closed_port.port));
  EXPECT_TRUE(tcp_probe("127.0.0.1", sshd.port()));
  // An unresolvable name gives false, not an exception.
  EXPECT_FALSE(tcp_probe("no-such-host.invalid", 22));
}

TEST(SshScan, ManyTargetsKeepTheirOrderAndAllAreReported) {
  HomeOverride home;
  SshdServer sshd;
  std::vector<ScanTarget> targets;
  const int closed = testing::free_port();
  for (int i = 0; i < 24; ++i) {
    ScanTarget target = sshd.target();
    // All targets share one host, so the wave number is what identifies each in the result.
    target.wave = i + 1;
    // Hits i = 5, 11, 17 and 23, which are waves 6, 12, 18 and 24.
    if (i % 6 == 5) target.port = closed;  // four failures spread over the list
    targets.push_back(target);
  }
  Recorder recorder;
  const auto found = scan_targets(targets, {.concurrency = 8, .timeout = 60.0, .on_progress = recorder.callback()});
  std::vector<int> waves;
  for (const auto& server : found) waves.push_back(server.wave);
  std::vector<int> expected;
  for (int i = 0; i < 24; ++i) {
    if (i % 6 != 5) expected.push_back(i + 1);
  }
  // Eight workers finish in any order, but the result must follow the target list with the
  // failures left out.
  EXPECT_EQ(waves, expected);
  int connecting = 0, ok = 0;
  std::vector<std::string> errors;
  for (const auto& report : recorder.reports) {
    connecting += report.status == "connecting";
    ok += report.status == "ok";
    if (report.status == "error") errors.push_back(report.error);
  }
  EXPECT_EQ(connecting, 24);
  // 20 successes and 4 errors account for all 24 targets.
  EXPECT_EQ(ok, 20);
  EXPECT_EQ(errors.size(), 4u) << ::testing::PrintToString(errors);
}

TEST(SshScan, WindowsShellOverSshGetsThePowerShellFallback) {
  HomeOverride home;
  const testing::TempDir scratch("varnmoor-capture");
  const auto capture = scratch.path / "script.txt";
  // The forced command gets a mode, a file to store the received script in and the answer to
  // print.
  SshdServer sshd(fixture("discovery/forced_shell.sh") + " windows " + capture.string() + " " +
                  fixture("winrm/windows_probe_output.txt"));
  const SourceServer server = scan_target(sshd.target(), 15.0);
  EXPECT_EQ(server.hostname, "WIN-APP-07");
  EXPECT_EQ(server.os_name, "Microsoft Windows Server 2019 Datacenter");
  EXPECT_EQ(server.hypervisor, "Microsoft Hyper-V");
  // The scan went over SSH, yet the record shows 5985 and not sshd.port(), because a Windows
  // answer is parsed as in a WinRM scan.
  EXPECT_EQ(server.ssh_port, 5985);
  // The quoted script reaches the remote shell unchanged, single quotes included.
  EXPECT_EQ(testing::slurp(capture), std::string(WINDOWS_PROBE));
}

TEST(SshScan, ProbeWithoutEndMarkerFailsWithTheStartOfItsErrorText) {
  HomeOverride home;
  SshdServer sshd(fixture("discovery/forced_shell.sh") + " garbage");
  try {
    scan_target(sshd.target(), 15.0);
    // FAIL() returns from the test and does not throw, so the handler below cannot hide it.
    FAIL() << "a probe without @@END@@ must fail";
  } catch (const DiscoveryError& error) {
    // The excerpt is exactly 200 characters long, so a long error text does not swell the report.
    EXPECT_EQ(std::string(error.what()), "probe failed: " + std::string(200, 'e'));
  }
}

TEST(SshScan, EndlessOutputIsCutOffInsteadOfFillingMemory) {
  HomeOverride home;
  SshdServer sshd(fixture("discovery/forced_shell.sh") + " flood");
  try {
    scan_target(sshd.target(), 15.0);
    FAIL() << "an endless answer must fail";
  } catch (const SSHError& error) {
    // The message is checked as well as the type, to show that the size limit ended the scan and
    // not the 15 second timeout.
    EXPECT_NE(std::string(error.what()).find("printed more than 8 MiB"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace varnmoor
