// Shared helpers of the simulator suites.
#pragma once

#include <memory>
#include <mutex>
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

// A wait clock that never sleeps: each sleep moves it on by the time asked, so
// a timed wait reports the same ticks on a fast machine and on a loaded one.
class SteppedClock : public WaitClock {
 public:
  double now() override {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep(double seconds) override {
    const std::lock_guard lock(mutex_);
    if (seconds > 0) now_ += seconds;
  }

 private:
  std::mutex mutex_;
  double now_ = 0.0;
};

// A simulator at `speed` whose waits run on a stepped clock: a wait of L real
// seconds reports about L / slice ticks (slices of 10-50 ms), whatever the load.
inline SimulatorOptions stepped_options(double speed) {
  return SimulatorOptions{.speed = speed, .latency_scale = 0.0, .clock = std::make_shared<SteppedClock>()};
}

// Every (label, percent) a wait reported.
struct ProgressLog {
  std::vector<std::pair<std::string, double>> calls;
  ProgressCallback callback() {
    return [this](const std::string& label, double percent) { calls.emplace_back(label, percent); };
  }
};

}  // namespace varnmoor::testing
