/*
 * Supplies one shared clock for the whole process, built on the first call; its readings count
 * from an arbitrary epoch, so only differences between them mean anything.
 */
#include "simulator/wait_clock.h"

#include <chrono>

#include "util/clock.h"

namespace varnmoor {

namespace {

class RealWaitClock : public WaitClock {
 public:
  double now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void sleep(double seconds) override { sleep_seconds(seconds); }
};

}  // namespace

std::shared_ptr<WaitClock> real_wait_clock() {
  static const auto clock = std::make_shared<RealWaitClock>();
  return clock;
}

}  // namespace varnmoor
