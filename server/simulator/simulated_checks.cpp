// The simulated account's status checks and port answers.
#include <algorithm>

#include "simulator/simulated_aws.h"

namespace varnmoor {

namespace {

// Simulated seconds an instance takes to pass its checks; an impaired one is
// given up on after as long, whatever the time-out (the simulation has no
// reason to wait it out).
constexpr double STATUS_CHECKS_S = 40;

// Every port of a simulated instance answers; nothing is connected to.
class SimulatedPortProbe : public PortProbe {
 public:
  bool answers(const std::string&, int, double) override { return true; }
};

}  // namespace

InstanceStatus SimulatedAWS::wait_for_status_checks(const std::string& instance_id,
                                                    const ProgressCallback& on_progress, double timeout) {
  journal("ec2.describe_instance_status(" + instance_id + ")");
  const InstanceInfo instance = describe_instance(instance_id);
  const bool impaired = failure_rate_ > 0.0 && random_unit() < failure_rate_;
  timed_wait(std::min(STATUS_CHECKS_S, std::max(0.0, timeout)), forward_to(on_progress),
             {"status checks 0/2 (initializing)", "status checks 1/2 (system ok, instance initializing)"});
  InstanceStatus status{.instance_id = instance_id, .state = instance.state, .system_status = "ok"};
  status.instance_status = impaired ? "impaired" : "ok";
  if (on_progress) on_progress(impaired ? "status checks 1/2 (instance impaired)" : "status checks 2/2", 100.0);
  return status;
}

std::shared_ptr<PortProbe> SimulatedAWS::port_probe() { return std::make_shared<SimulatedPortProbe>(); }

}  // namespace varnmoor
