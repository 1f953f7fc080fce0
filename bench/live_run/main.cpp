// A live-mode run against the loopback AWS endpoint over HTTPS: the real
// engine, the live backend and the built-in transport, with the endpoint
// checking every signature with botocore.
//
// Prints the MGN source-server listing requests per poll interval beside the
// pages of one listing, requests per migrated server, TLS handshakes beside the
// worker threads, and our process CPU per request beside boto3's on the same
// endpoint in the same run.
//
//   build/bench/bench_live_run [servers] [concurrency]     (default: 200 50)
//   build/bench/bench_live_run reads N                       (the read loop alone, for a profiler)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../peer_timing.h"
#include "backends/provider_factory.h"
#include "orchestrator/orchestrator.h"
#include "stdlib_aws/std_ec2.h"
#include "stdlib_aws/std_mgn.h"
#include "stdlib_aws/transport_stats.h"
#include "support/loopback_endpoint.h"
#include "support/test_files.h"

using namespace varnmoor;
using namespace varnmoor::testing;

namespace {

constexpr double POLL_INTERVAL = 1.0;
constexpr int OTHER_SOURCE_SERVERS = 800;  // servers of the account that are not in the run
constexpr int LISTING_PAGE_SIZE = 200;

// Eight in ten servers by MGN, one by VM Import/Export of a 1 MiB image, one
// rebuilt from an AMI.
std::vector<SourceServer> mixed_batch(int count, const TempFolder& folder) {
  std::vector<SourceServer> batch;
  for (int i = 0; i < count; ++i) {
    SourceServer server{.hostname = "live" + std::to_string(i), .ip_address = "10.2." + std::to_string(i / 250) + "." +
                                                                                  std::to_string(i % 250)};
    server.os_name = "Ubuntu 22.04";
    server.disks = {DiskSpec{.name = "root", .size_gb = 40, .device = "/dev/sda1"}};
    server.target_instance_type = "m5.large";
    server.method = i % 10 == 8 ? MigrationMethod::VMIE : i % 10 == 9 ? MigrationMethod::EC2 : MigrationMethod::MGN;
    if (server.method == MigrationMethod::VMIE) {
      server.image_path = (folder.path() / (server.hostname + ".vmdk")).string();
      std::ofstream(server.image_path, std::ios::binary) << std::string(1 << 20, 'x');
    }
    if (server.method == MigrationMethod::EC2)
      server.run.edit().ami_id = "ami-0bench0000000000" + std::to_string(i % 10);
    batch.push_back(server);
  }
  return batch;
}

// boto3's CPU per request for the read calls that dominate a live run, on the
// same endpoint, measured inside its own process after start-up.
double boto3_cpu_per_request(const LoopbackEndpoint& endpoint, const TempFolder& folder, int requests) {
  const double seconds = bench::python_seconds(folder.path(), R"(import sys, time, boto3
from botocore.config import Config
url, ca, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
kw = dict(endpoint_url=url, verify=ca, region_name="us-east-1", aws_access_key_id="AKIDLOOPBACKEXAMPLE",
          aws_secret_access_key="loopback/secret+key", config=Config(retries={"max_attempts": 1}))
mgn, ec2 = boto3.client("mgn", **kw), boto3.client("ec2", **kw)
mgn.describe_source_servers(maxResults=200); ec2.describe_vpcs()
start = time.process_time()
for i in range(n):
    if i % 2: mgn.describe_source_servers(maxResults=200)
    else: ec2.describe_vpcs()
print(time.process_time() - start)
)", {endpoint.https_url(), endpoint.ca_bundle(), std::to_string(requests)});
  return seconds / requests;
}

// Our CPU per request for the same loop of read calls boto3 makes below.
double our_cpu_per_request(const LoopbackEndpoint& endpoint, int requests) {
  TransportOptions transport;
  transport.endpoint_url = endpoint.https_url();
  transport.ca_bundle = endpoint.ca_bundle();
  const StdMGN mgn(LoopbackEndpoint::credentials(), transport);
  const StdEC2 ec2(LoopbackEndpoint::credentials(), transport);
  mgn.initialize_service();
  mgn.describe_source_servers({{"maxResults", 200}});
  ec2.describe_vpcs();
  const double before = bench::process_cpu_seconds();
  for (int i = 0; i < requests; ++i) {
    if (i % 2) {
      mgn.describe_source_servers({{"maxResults", 200}});
    } else {
      ec2.describe_vpcs();
    }
  }
  return (bench::process_cpu_seconds() - before) / requests;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "reads") {
    LoopbackEndpoint endpoint(LoopbackTransport::https);
    endpoint.configure({{"log_requests", false}});
    for (int i = 0; i < 200; ++i) endpoint.register_source_server("elsewhere" + std::to_string(i));
    std::printf("CPU per read: %.3f ms\n", our_cpu_per_request(endpoint, std::atoi(argv[2])) * 1e3);
    return 0;
  }
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  const int concurrency = argc > 2 ? std::atoi(argv[2]) : 50;
  TempFolder folder;
  LoopbackEndpoint endpoint(LoopbackTransport::https);
  endpoint.configure({{"log_requests", false}, {"mgn_sync_polls", 3}, {"import_polls", 3},
                      {"instance_pending_polls", 1}});
  const auto batch = mixed_batch(count, folder);
  for (int i = 0; i < OTHER_SOURCE_SERVERS; ++i) endpoint.register_source_server("elsewhere" + std::to_string(i));
  int mgn_servers = 0;
  for (const auto& server : batch) {
    if (server.method == MigrationMethod::MGN) {
      endpoint.register_source_server(server.hostname);
      ++mgn_servers;
    }
  }
  const int listing_pages = (OTHER_SOURCE_SERVERS + mgn_servers + LISTING_PAGE_SIZE - 1) / LISTING_PAGE_SIZE;

  ProviderOptions provider_options;
  provider_options.poll_interval = POLL_INTERVAL;
  provider_options.transport.endpoint_url = endpoint.https_url();
  provider_options.transport.ca_bundle = endpoint.ca_bundle();
  OrchestratorOptions options;
  options.credentials = LoopbackEndpoint::credentials();
  options.target.vpc_id = "vpc-0a1b2c3d4e5f60001";
  options.target.subnet_id = "subnet-0000000000000a001";
  options.target.security_group_id = "sg-00000000000000002";
  options.target.import_bucket = LOOPBACK_BUCKET;
  options.concurrency = concurrency;
  Orchestrator engine(provider_factory("live", options.credentials, provider_options), options);

  std::printf("live run: %d servers (%d MGN), concurrency %d, poll interval %.0f s, %d source servers in MGN "
              "(%d listing pages), HTTPS loopback endpoint\n",
              count, mgn_servers, concurrency, POLL_INTERVAL, OTHER_SOURCE_SERVERS + mgn_servers, listing_pages);
  reset_transport_stats();
  const double cpu_before = bench::process_cpu_seconds();
  const auto started = std::chrono::steady_clock::now();
  engine.start(batch);
  std::map<std::string, std::string> final_state;  // uid -> state of its last snapshot
  for (bool finished = false; !finished;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    for (const auto& event : engine.events().drain()) {
      if (std::holds_alternative<RunFinished>(event)) finished = true;
      if (const auto* changed = std::get_if<ServerEvent>(&event)) {
        final_state[changed->snapshot.uid()] = to_string(changed->snapshot.state);
      }
      const auto* line = std::get_if<LogEvent>(&event);
      if (line && line->record.level == "ERROR") {
        std::printf("  ERROR [%s] %s\n", line->record.server.c_str(), line->record.message.c_str());
      }
    }
  }
  int failed = 0;
  for (const auto& [uid, state] : final_state) failed += state == "Migrated" ? 0 : 1;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpu = bench::process_cpu_seconds() - cpu_before;
  const TransportStats stats = transport_stats();
  const LoopbackCounts counts = endpoint.counts();

  const double intervals = wall / POLL_INTERVAL;
  const long listings = counts.operation("DescribeSourceServers");
  std::printf("wall %.1f s; servers failed %d; endpoint saw %ld requests (%ld retries)\n", wall, failed,
              counts.requests(), counts.retries());
  std::printf("MGN listing requests per poll interval: %.2f   (goal: at most %d = pages of one listing + 1)\n",
              listings / intervals, listing_pages + 1);
  std::printf("requests per migrated server:           %.1f\n",
              static_cast<double>(stats.attempts) / static_cast<double>(count));
  std::printf("TLS handshakes in the run:              %llu   (goal: at most %d, one per worker thread)\n",
              static_cast<unsigned long long>(stats.tls_connections), concurrency);
  std::printf("process CPU per request in the run:     %.3f ms (engine, backend and transport)\n",
              cpu / static_cast<double>(stats.attempts) * 1e3);
  // Same loop for both clients: alternately a 200-server MGN listing page and an EC2 VPC listing.
  constexpr int LOOP = 400;
  const double ours = our_cpu_per_request(endpoint, LOOP);
  const double theirs = boto3_cpu_per_request(endpoint, folder, LOOP);
  std::printf("client CPU per request, same %d reads: ours %.3f ms, boto3 %.3f ms, ratio %.3f   (goal: at most 0.2)\n",
              LOOP, ours * 1e3, theirs * 1e3, ours / theirs);
  return failed == 0 ? 0 : 1;
}
