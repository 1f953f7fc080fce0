// A target's name is looked up within the scan's time-out: a name server that
// never answers costs one time-out, not the whole scan. And names that do
// resolve still reach their hosts on every path.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "discovery/scan.h"
#include "discovery/ssh_session.h"
#include "discovery/tcp_connect.h"
#include "discovery/winrm_client.h"
#include "sshd_server.h"
#include "stalled_name_server.h"
#include "winrm_server.h"

namespace varnmoor {
namespace {

using Clock = std::chrono::steady_clock;
using testing::STALLED_DOMAIN;

// Lets the held lookups go when the test ends, so their helper threads finish.
struct ReleaseAtEnd {
  // Being a destructor, it also runs when a check leaves the test early. The test declares it
  // first, so it is destroyed last.
  ~ReleaseAtEnd() { testing::release_stalled_lookups(); }
};

ScanTarget target(const std::string& host, int port) {
  ScanTarget t;
  t.host = host;
  t.port = port;
  t.username = "ops";
  t.password = "secret";
  return t;
}

TEST(NameResolution, ANameNobodyAnswersCostsOneTimeOut) {
  const ReleaseAtEnd release;
  const std::string host = std::string("db01") + STALLED_DOMAIN;
  // The counter covers the whole process, so the test compares the difference and not the total.
  const int lookups_before = testing::stalled_lookups();

  struct Case {
    const char* label;
    ScanTarget target;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"over SSH", target(host, 22), "SSHError: cannot connect to " + host + ":22: cannot resolve " + host},
      {"over WinRM", target(host, 5985), "WinRMError: cannot reach http://" + host + ":5985/wsman: cannot resolve " + host},
  };
  std::vector<ScanTarget> targets;
  for (const Case& c : cases) targets.push_back(c.target);
  // The scan runs two targets at once, so the callback locks before it touches the shared list of
  // errors.
  std::mutex mutex;
  std::vector<std::string> errors(cases.size());
  const auto start = Clock::now();
  const auto found = scan_targets(targets, {.concurrency = 2, .timeout = 1.0,
                                            .on_progress = [&](const std::string&, std::string_view status,
                                                               const std::optional<SourceServer>&,
                                                               const std::optional<std::string>& error) {
                                              if (status != "error") return;
                                              const std::lock_guard lock(mutex);
                                              // The errors may arrive in either order, so each is
                                              // matched by how it starts and takes the first free
                                              // slot that fits. A second error for the same target
                                              // finds no slot and is reported as unexpected.
                                              for (std::size_t i = 0; i < errors.size(); ++i) {
                                                if (errors[i].empty() && error->find(cases[i].error_start) == 0) {
                                                  errors[i] = *error;
                                                  return;
                                                }
                                              }
                                              ADD_FAILURE() << "unexpected error: " << *error;
                                            }});
  EXPECT_TRUE(found.empty());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(errors[i].empty()) << cases[i].label;
  // A third lookup, made outside the scan. Together with one each for SSH and WinRM it gives the
  // difference of 3 checked below.
  EXPECT_FALSE(tcp_probe(host, 22, 1.0));
  // The lookups were held by the name server, and the scan went on without them.
  EXPECT_EQ(testing::stalled_lookups() - lookups_before, 3);
  // Two parallel time-outs of one second and then the probe's own come to about two seconds, so 15
  // leaves room for a slow machine.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
}

TEST(NameResolution, NamesThatResolveReachTheirHosts) {
  // Gives the test its own home, so the host key accepted below goes into a known-hosts file that
  // starts out separate from the user's.
  testing::HomeOverride home;
  testing::SshdServer sshd;  // listens on 127.0.0.1 only: "localhost" may offer ::1 first
  EXPECT_TRUE(tcp_probe("localhost", sshd.port(), 3.0));
  EXPECT_FALSE(tcp_probe("localhost", testing::free_port(), 3.0));
  ScanTarget over_ssh = sshd.target();
  over_ssh.host = "localhost";
  EXPECT_NO_THROW(scan_target(over_ssh, 15.0));
  // Searching backwards from position 0 tests for a prefix: the first entry must carry the name
  // that was asked for, not the address it resolved to.
  EXPECT_EQ(testing::slurp(home.known_hosts()).rfind("[localhost]:" + std::to_string(sshd.port()) + " ", 0), 0u);

  testing::WinrmServer winrm;
  ScanTarget over_winrm = target("localhost", winrm.port());
  over_winrm.username = "svc-scan";
  over_winrm.password = testing::WinrmServer::password();
  // The first test gets WinRM from port 5985 without a hint; here the server has a port of its
  // own, and the hint comes with it.
  over_winrm.os_hint = "windows";
  EXPECT_EQ(scan_target(over_winrm, 5.0).hostname, "WIN-APP-07");

  // The .invalid domain is reserved and never resolves, so this is a failed lookup, not a slow
  // one.
  EXPECT_THROW(resolve_tcp("no-such-host.invalid", 22, deadline_in(5.0)), TcpConnectError);
  // A numeric address needs no name server, so a deadline of one millisecond is enough.
  const std::vector<TcpAddress> numeric = resolve_tcp("127.0.0.1", 22, deadline_in(0.001));
  ASSERT_EQ(numeric.size(), 1u);
  EXPECT_EQ(numeric[0].text, "127.0.0.1");
}

}  // namespace
}  // namespace varnmoor
