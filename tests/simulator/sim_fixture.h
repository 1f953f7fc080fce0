// Shared helpers of the simulator suites.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simulator/simulated_aws.h"
#include "util/clock.h"

namespace varnmoor::testing {

inline Credentials valid_credentials() {
  return Credentials{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "", "us-east-1", ""};
}

// A simulator whose timed waits are near-instant and whose fixed latencies are gone.
inline std::unique_ptr<SimulatedAWS> fast_simulator(double failure_rate = 0.0, Credentials credentials = valid_credentials()) {
  return std::make_unique<SimulatedAWS>(
      credentials, SimulatorOptions{.failure_rate = failure_rate, .speed = 100000.0, .latency_scale = 0.0});
}

inline SourceServer make_server(const std::string& hostname, double disk_gb = 0.0, const std::string& os = "Ubuntu") {
  SourceServer server{.hostname = hostname, .ip_address = "10.9.0.1"};
  server.os_name = os;
  if (disk_gb > 0) server.disks = {DiskSpec{.name = "root", .size_gb = disk_gb}};
  return server;
}

inline TargetConfig complete_target() {
  TargetConfig target;
  target.vpc_id = "vpc-0a1b2c3d4e5f60001";
  target.subnet_id = "subnet-0aaaa000000000001";
  target.security_group_id = "sg-0a1b2c3d4e5f60001";
  target.import_bucket = "images";
  return target;
}

// Every (label, percent) a wait reported.
struct ProgressLog {
  std::vector<std::pair<std::string, double>> calls;
  ProgressCallback callback() {
    return [this](const std::string& label, double percent) { calls.emplace_back(label, percent); };
  }
};

}  // namespace varnmoor::testing
