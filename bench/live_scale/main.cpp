// varnmoor-cli running a whole fleet live, as an operator runs it, against the
// loopback AWS endpoint over HTTPS (every signature checked with botocore), at
// 1,000 and 10,000 servers, to show whether a run's cost per server stays flat.
//
// Eight in ten servers go by MGN, one by VM Import/Export, one is rebuilt; every
// MGN server is registered and in sync after two reads, and launch jobs are done
// at their first poll. For each size it prints wall time beside the ideal (the
// mean time of one server alone, times servers over concurrency), requests and
// listing pages per server, client CPU per server, peak memory, the bytes
// written to the project and its journal, the on-disk lag and TLS handshakes.
//
//   build/bench/bench_live_scale [servers...]     (default: 1000 10000; concurrency 200, poll 1 s)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "models/project.h"
#include "support/loopback_endpoint.h"
#include "support/test_files.h"

using namespace varnmoor;
using namespace varnmoor::testing;
namespace fs = std::filesystem;

namespace {

constexpr int CONCURRENCY = 200;
constexpr const char* POLL_INTERVAL = "1";
constexpr int CALIBRATION_SERVERS = 10;  // one of each kind of the mix, one after another
constexpr const char* REBUILD_AMI = "ami-0aa11bb22cc33dd44";

MigrationMethod method_of(int i) {
  return i % 10 == 8 ? MigrationMethod::VMIE : i % 10 == 9 ? MigrationMethod::EC2 : MigrationMethod::MGN;
}

std::string host_of(int i) { return "fleet" + std::to_string(100000 + i).substr(1); }

void write_inventory(const fs::path& path, int servers) {
  std::ofstream csv(path);
  csv << "hostname,ip_address,server_type,hypervisor,os_name,os_version,architecture,cpus,ram_gb,disks,method,wave,"
         "priority,app_name,environment,notes\n";
  for (int i = 0; i < servers; ++i) {
    const char* method = method_of(i) == MigrationMethod::VMIE ? "VMIE" : method_of(i) == MigrationMethod::EC2 ? "EC2"
                                                                                                              : "MGN";
    csv << host_of(i) << ",10." << (i / 62500) % 250 << "." << (i / 250) % 250 << "." << i % 250 + 1
        << ",Virtual,VMware vSphere/ESXi,Ubuntu,22.04,x86_64,2,8,\"root=40,/\"," << method
        << ",1,1,fleet,production,\n";
  }
}

struct Measured {
  int servers = 0;
  bench::ChildRun run;
  LoopbackCounts counts;
  std::uintmax_t project_bytes = 0;
};

std::vector<std::string> environment(const fs::path& home) {
  return {std::string("AWS_ACCESS_KEY_ID=") + LOOPBACK_ACCESS_KEY,
          std::string("AWS_SECRET_ACCESS_KEY=") + LOOPBACK_SECRET_KEY, "HOME=" + home.string(),
          "AWS_CONFIG_FILE=" + (home / "none").string(), "AWS_SHARED_CREDENTIALS_FILE=" + (home / "none").string()};
}

Measured measure(int servers, int concurrency) {
  TempFolder folder;
  LoopbackEndpoint endpoint(LoopbackTransport::https);
  const auto env = environment(folder.path());
  const std::vector<std::string> reach = {"--endpoint-url", endpoint.url(), "--ca-bundle", endpoint.ca_bundle()};
  const auto cli = [&](std::vector<std::string> args, const std::vector<fs::path>& watched = {}) {
    bench::ChildRun run = bench::run_child(VARNMOOR_CLI, args, folder.path(), env, watched);
    if (run.status != 0) {
      std::fprintf(stderr, "varnmoor-cli %s failed (%d):\n%s\n", args.front().c_str(), run.status, run.tail.c_str());
      std::exit(1);
    }
    return run;
  };
  write_inventory(folder.path() / "fleet.csv", servers);
  cli({"import", "fleet.csv", "-o", "plan.json"});
  std::vector<std::string> target = {"target", "plan.json", "--live", "--bucket", LOOPBACK_BUCKET};
  target.insert(target.end(), reach.begin(), reach.end());
  cli(target);
  const fs::path image = folder.path() / "disk.vmdk";
  std::ofstream(image, std::ios::binary) << std::string(64 << 10, 'x');
  MigrationProject project = MigrationProject::load(folder.path() / "plan.json");
  for (auto& server : project.servers) {
    if (server.method == MigrationMethod::VMIE) server.image_path = image.string();
    if (server.method == MigrationMethod::EC2) server.run.edit().ami_id = REBUILD_AMI;
  }
  project.save(folder.path() / "plan.json");

  endpoint.reset();
  endpoint.configure({{"log_requests", false}, {"mgn_sync_polls", 2}, {"mgn_job_polls", 1}, {"import_polls", 2},
                      {"instance_pending_polls", 1}});
  // Room in the subnet for every instance, or the pre-launch checks refuse the run.
  endpoint.control("ec2/subnets/free", {{"SubnetId", project.target.subnet_id}, {"free", servers + 10}});
  for (int i = 0; i < servers; ++i) {
    if (method_of(i) == MigrationMethod::MGN) endpoint.register_source_server(host_of(i));
  }
  std::vector<std::string> run = {"run", "plan.json", "--live", "--yes", "--poll-interval", POLL_INTERVAL,
                                  "--concurrency", std::to_string(concurrency)};
  run.insert(run.end(), reach.begin(), reach.end());
  Measured measured;
  measured.servers = servers;
  measured.run = cli(run, {folder.path() / "plan.json", folder.path() / "plan.json.journal"});
  measured.counts = endpoint.counts();
  measured.project_bytes = fs::file_size(folder.path() / "plan.json");
  return measured;
}

void print(const Measured& m, double seconds_per_server) {
  const double n = m.servers;
  const double ideal = seconds_per_server * n / CONCURRENCY;
  std::printf("%d servers (%d MGN), concurrency %d, poll %s s\n", m.servers, m.servers * 8 / 10, CONCURRENCY,
              POLL_INTERVAL);
  std::printf("  wall time / ideal     %.2f  (%.1f s / %.1f s)\n", m.run.wall_s / ideal, m.run.wall_s, ideal);
  std::printf("  requests per server   %.2f\n", static_cast<double>(m.counts.requests()) / n);
  for (const auto& [operation, count] : m.counts.operations) {
    std::printf("      %-34s %.3f\n", operation.c_str(), static_cast<double>(count) / n);
  }
  std::printf("  listing pages/server  %.3f\n", static_cast<double>(m.counts.operation("DescribeSourceServers")) / n);
  std::printf("  client CPU per server %.2f ms\n", m.run.cpu_s / n * 1e3);
  std::printf("  peak memory           %.0f MiB\n", static_cast<double>(m.run.peak_kib) / 1024);
  std::printf("  bytes written         %.1f MB to the project and its journal (final project %.1f MB: %.1fx)\n",
              static_cast<double>(m.run.written) / 1e6, static_cast<double>(m.project_bytes) / 1e6,
              static_cast<double>(m.run.written) / static_cast<double>(m.project_bytes));
  std::printf("  on-disk lag           %.2f s longest without a write\n", m.run.longest_quiet_s);
  std::printf("  TLS handshakes        %ld (workers + 2 = %d)\n", m.counts.tls_connections, CONCURRENCY + 2);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000};
  const Measured alone = measure(CALIBRATION_SERVERS, 1);
  const double seconds_per_server = alone.run.wall_s / CALIBRATION_SERVERS;
  std::printf("one server alone: %.2f s on average (%d one after another)\n", seconds_per_server,
              CALIBRATION_SERVERS);
  for (const int size : sizes) print(measure(size, CONCURRENCY), seconds_per_server);
  return 0;
}
