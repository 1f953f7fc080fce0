// Status checks of many launched instances at once, as the workers of a live
// run wait for them: the live backend against the loopback AWS endpoint over
// HTTPS, every instance waited on by its own thread.
//
// Prints, for each fleet size, the DescribeInstanceStatus requests per server
// per poll: the shared read asks for every waited instance by id, at most 100
// a request, so the figure stays at or below 1/servers-per-request instead of
// the 1.00 of one request per instance per poll.
//
//   build/bench/bench_instance_checks [servers ...]     (default: 10 200)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "backends/provider_factory.h"
#include "support/loopback_endpoint.h"

using namespace varnmoor;
using namespace varnmoor::testing;

namespace {

constexpr double POLL_INTERVAL = 1.0;
constexpr int INITIALIZING_POLLS = 2;  // reads that answer "initializing" before "ok"

struct Row {
  int servers = 0;
  long requests = 0;
  long instance_reads = 0;  // answers naming an instance, summed over the instances
  int passed = 0;
  double wall = 0;
};

Row measure(const LoopbackEndpoint& endpoint, int servers) {
  endpoint.reset();
  endpoint.configure({{"log_requests", false}, {"instance_pending_polls", 0},
                      {"status_initializing_polls", INITIALIZING_POLLS}});
  ProviderOptions provider_options;
  provider_options.poll_interval = POLL_INTERVAL;
  provider_options.transport.endpoint_url = endpoint.https_url();
  provider_options.transport.ca_bundle = endpoint.ca_bundle();
  const auto provider = provider_factory("live", LoopbackEndpoint::credentials(), provider_options);
  TargetConfig target;
  target.vpc_id = "vpc-0a1b2c3d4e5f60001";
  target.subnet_id = "subnet-0000000000000a001";
  target.security_group_id = "sg-00000000000000002";

  std::vector<std::string> ids;
  for (int i = 0; i < servers; ++i) {
    SourceServer server{.hostname = "checked" + std::to_string(i), .ip_address = "10.3.0." + std::to_string(i % 250)};
    server.disks = {DiskSpec{.name = "root", .size_gb = 8, .device = "/dev/sda1"}};
    ids.push_back(provider->start_instance(server, "ami-0bench00000000001", "m5.large", target,
                                           "bench-checks-" + std::to_string(i)));
  }
  for (const auto& id : ids) provider->wait_for_instance(id);  // as a launch does before its checks
  const long before = endpoint.counts().operation("DescribeInstanceStatus");
  Row row{.servers = servers};
  std::vector<int> passed(ids.size(), 0);
  const auto started = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> waits;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      waits.emplace_back([&, i] { passed[i] = provider->wait_for_status_checks(ids[i], {}, 120).passed(); });
    }
  }
  row.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  row.requests = endpoint.counts().operation("DescribeInstanceStatus") - before;
  for (const int ok : passed) row.passed += ok;
  const Json state = endpoint.control("state");
  for (const Json& instance : state["ec2"]["instances"]) row.instance_reads += instance.value("status_polls", 0L);
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10, 200};
  LoopbackEndpoint endpoint(LoopbackTransport::https);
  std::printf("status checks of launched instances, one waiting thread each, poll interval %.0f s, "
              "%d initializing reads before ok, HTTPS loopback endpoint\n",
              POLL_INTERVAL, INITIALIZING_POLLS);
  std::printf("%8s %10s %14s %22s %8s %8s\n", "servers", "requests", "polls/server", "requests/server/poll",
              "passed", "wall s");
  bool all_passed = true;
  for (const int servers : sizes) {
    const Row row = measure(endpoint, servers);
    const double polls = static_cast<double>(row.instance_reads) / row.servers;
    std::printf("%8d %10ld %14.1f %22.3f %8d %8.1f\n", row.servers, row.requests, polls,
                static_cast<double>(row.requests) / static_cast<double>(row.instance_reads), row.passed, row.wall);
    all_passed = all_passed && row.passed == row.servers;
  }
  std::printf("(one request per server per poll would be 1.000; the shared read takes up to 100 ids a request)\n");
  return all_passed ? 0 : 1;
}
