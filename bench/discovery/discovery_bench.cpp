// Discovery throughput.
//
// 1. Parsing: Linux and Windows probe answers parsed per second.
// 2. Scanning: a real OpenSSH server on 127.0.0.1 probed as N targets at
//    concurrency C with scan_targets, beside the peer figure of the OpenSSH
//    client running the same probe for the same N logins, C at a time (xargs -P).
//
//   build/bench/discovery_bench [targets] [concurrency]      (default: 24 8)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "discovery/probe_parsers.h"
#include "discovery/probes.h"
#include "discovery/scan.h"
#include "peer_timing.h"
#include "sshd_server.h"

using namespace varnmoor;

namespace {

// The sections are split by markers on their own lines, except that the KERNEL marker follows the
// last '|' of the OS line, so a parser has to find it in mid-line.
const std::string LINUX_ANSWER =
    "@@HOSTNAME@@\nweb-01.corp.example\n"
    "@@OS@@\nPRETTY_NAME=\"Ubuntu 22.04.4 LTS\"|NAME=\"Ubuntu\"|VERSION_ID=\"22.04\"|ID=ubuntu|@@KERNEL@@\n"
    "Linux 5.15.0-91-generic x86_64\n@@CPU@@\n8\n@@MEM@@\n32780124\n@@ARCH@@\nx86_64\n"
    "@@DISKS@@\nsda 107374182400 disk\nsdb 536870912000 disk /data\nsr0 1073741312 rom\n"
    "@@VIRT@@\nvmware\nVMware Virtual Platform\nVMware, Inc.\n@@IPS@@\n10.0.0.5 172.17.0.1\n@@END@@\n";
// Unlike the Linux answer, values follow their marker on the same line, lines end in CRLF, and the
// DISK marker is repeated for each drive.
const std::string WINDOWS_ANSWER =
    "@@HOSTNAME@@WIN-SQL-01\r\n@@OS@@Microsoft Windows Server 2019 Datacenter|10.0.17763\r\n@@CPU@@8\r\n"
    "@@MEM@@65535\r\n@@ARCH@@64-bit\r\n@@DISK@@C:|199|120\r\n@@DISK@@D:|1999|1500\r\n"
    "@@VIRT@@VMware, Inc. VMware7,1\r\n@@END@@\r\n";

template <typename Parse>
void print_parse_rate(const char* name, Parse&& parse) {
  constexpr int ROUNDS = 20000;
  // One timed pass is all 20000 parses, so a best pass of 0.5 s prints as 40000 answers/s.
  const double seconds = bench::best_seconds(3, [&] {
    for (int i = 0; i < ROUNDS; ++i) parse();
  });
  std::printf("parse %-8s %10.0f answers/s\n", name, ROUNDS / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int targets = argc > 1 ? std::atoi(argv[1]) : 24;
  const int concurrency = argc > 2 ? std::atoi(argv[2]) : 8;
  ScanTarget target;
  target.host = "10.0.0.5";
  print_parse_rate("linux", [&] { return parse_linux(LINUX_ANSWER, target, "10.0.0.5"); });
  print_parse_rate("windows", [&] { return parse_windows(WINDOWS_ANSWER, target, "10.0.0.5"); });

  // Declared before the server so that it is destroyed after it; its folder also holds the probe
  // script for the peer.
  testing::HomeOverride home;
  testing::SshdServer sshd;
  std::vector<ScanTarget> batch(static_cast<std::size_t>(targets), sshd.target());
  scan_targets({sshd.target()}, {.concurrency = 1, .timeout = 60.0});  // records the host key once
  std::size_t found = 0;
  // The time is the best of three passes, while found keeps the count of the last one.
  const double ours = bench::best_seconds(3, [&] {
    found = scan_targets(batch, {.concurrency = concurrency, .timeout = 60.0}).size();
  });

  const auto probe_file = home.path() / "probe.sh";
  testing::spit(probe_file, std::string(LINUX_PROBE));
  // BatchMode makes a login that would prompt fail instead of hanging the benchmark.
  const std::string ssh = "ssh -q -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -i '" +
                          sshd.client_key().string() + "' -p " + std::to_string(sshd.port()) + " " +
                          testing::SshdServer::user() + "@127.0.0.1";
  // With -I, xargs starts one sh per line of seq, so 24 targets give 24 logins, at most 8 at once
  // by default. The single quotes leave $(cat ...) to that inner sh, which reads the probe anew
  // for each login.
  const std::string peer_command = "seq " + std::to_string(targets) + " | xargs -P " + std::to_string(concurrency) +
                                   " -I{} sh -c '" + ssh + " \"$(cat " + probe_file.string() + ")\" >/dev/null'";
  const double peer = bench::best_seconds(3, [&] {
    if (std::system(peer_command.c_str()) != 0) std::fprintf(stderr, "the OpenSSH client peer failed\n");
  });

  std::printf("scan %d targets at concurrency %d: %.2f s (%zu found, %.1f hosts/s)\n", targets, concurrency, ours,
              found, targets / ours);
  std::printf("peer: OpenSSH client, same probe and logins: %.2f s (%.1f hosts/s)\n", peer, targets / peer);
  // Only our last scan decides the exit status; a failed peer is merely reported on stderr.
  return found == static_cast<std::size_t>(targets) ? 0 : 1;
}
