// The clock the simulated account's timed waits run on.
//
// The product uses the machine's monotonic clock and really sleeps. A test may
// pass a clock it steps itself, so a wait reports the same series of ticks on a
// fast, quiet machine and on a slow, loaded one. Any thread may call.
#pragma once

#include <memory>

namespace varnmoor {

class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual double now() = 0;                // seconds on a monotonic scale
  virtual void sleep(double seconds) = 0;  // nothing for zero or less
};

// The machine's steady clock and a real sleep.
std::shared_ptr<WaitClock> real_wait_clock();

}  // namespace varnmoor
