// Engine throughput: simulated runs of mixed-method batches at high speed.
//
// Prints, per batch size, the wall time of the run, the ideal wall time (every
// server's fixed latencies plus its speed-scaled waits, divided by the
// concurrency), their ratio, the process CPU time per migrated server and the
// rate of events the engine queued.
//
//   build/bench/engine_bench [servers...]      (default: 100 1000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "../peer_timing.h"
#include "orchestrator/orchestrator.h"
#include "simulator/simulated_aws.h"

using namespace varnmoor;

namespace {

constexpr double SPEED = 10000.0;
constexpr int CONCURRENCY = 50;

// Eight in ten servers by MGN, one by VM Import/Export, one rebuilt, with disks
// of 20 to 500 GB.
std::vector<SourceServer> mixed_batch(int count) {
  std::vector<SourceServer> batch;
  for (int i = 0; i < count; ++i) {
    SourceServer server{.hostname = "srv" + std::to_string(i), .ip_address = "10.1.0." + std::to_string(i % 250)};
    server.os_name = i % 3 ? "Ubuntu" : "Windows Server 2019";
    server.disks = {DiskSpec{.name = "root", .size_gb = 20.0 + (i * 37) % 480}};
    server.target_instance_type = "m5.large";
    server.method = i % 10 == 8 ? MigrationMethod::VMIE : i % 10 == 9 ? MigrationMethod::EC2 : MigrationMethod::MGN;
    if (server.method == MigrationMethod::VMIE) server.image_path = "/images/" + server.hostname + ".ova";
    batch.push_back(server);
  }
  return batch;
}

// The simulated account's fixed latencies and timed waits for one server's
// flow with agent, test and cutover, in real seconds at SPEED.
double ideal_seconds(const SourceServer& server) {
  switch (server.method) {
    case MigrationMethod::MGN: {
      const double latencies = 0.25 + 0.2 + 0.2 + 0.2 + 0.3;  // ready, replicate, test, cutover, finalize
      const double gigabytes = std::max(1.0, server.total_disk_gb() == 0 ? 100.0 : server.total_disk_gb());
      const double waits = 60 + std::min(600.0, 20 + 0.6 * gigabytes) + 150 + 150;
      return latencies + waits / SPEED;
    }
    case MigrationMethod::VMIE: return 0.25 + 0.35 + (90 + 180) / SPEED;
    default: return 0.35;
  }
}

void run(int count) {
  auto account = std::make_shared<SimulatedAWS>(
      Credentials{"AKIABENCHMARK0000000", "benchmark-secret-0000000000", "", "us-east-1", ""},
      SimulatorOptions{.speed = SPEED});
  OrchestratorOptions options;
  options.target.vpc_id = "vpc-0a1b2c3d4e5f60001";
  options.target.subnet_id = "subnet-0aaaa000000000001";
  options.target.security_group_id = "sg-0a1b2c3d4e5f60001";
  options.target.import_bucket = "images";
  options.concurrency = CONCURRENCY;
  options.speed = SPEED;
  Orchestrator engine(account, options);
  const auto batch = mixed_batch(count);
  double ideal = 0.6;  // the two MGN templates created on first use
  for (const auto& server : batch) ideal += ideal_seconds(server);
  ideal /= CONCURRENCY;

  const double cpu_before = bench::process_cpu_seconds();
  const auto started = std::chrono::steady_clock::now();
  engine.start(batch);
  long long events = 0;
  int completed = 0;
  for (bool finished = false; !finished;) {
    // Drained the way the window's pump does, a tick at a time.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    for (const auto& event : engine.events().drain()) {
      ++events;
      if (std::holds_alternative<RunFinished>(event)) finished = true;
      const auto* changed = std::get_if<ServerEvent>(&event);
      if (changed && changed->snapshot.state == ServerState::COMPLETED && changed->snapshot.progress == 100.0) {
        ++completed;
      }
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpu = bench::process_cpu_seconds() - cpu_before;
  std::printf("%6d servers  wall %7.2f s  ideal %7.2f s  ratio %5.3f  cpu/server %6.3f ms  events %8lld  "
              "(%9.0f/s)  completed %d\n",
              count, wall, ideal, wall / ideal, cpu / count * 1000.0, events, events / wall, completed);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("engine: mixed batches (8 MGN : 1 VM Import/Export : 1 rebuild) at speed %.0f, concurrency %d\n",
              SPEED, CONCURRENCY);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100, 1000};
  for (int size : sizes) run(size);
  return 0;
}
