// The MGN steps that move a source server between its test and its cutover,
// shared by a run and by a revert: set its life cycle, terminate its launched
// instances. Each is recorded (history, log) and on disk before its request.
#pragma once

#include <functional>
#include <string>

#include "provider/provider.h"

namespace varnmoor {

// How a step records itself: `note` adds an entry to the server's history
// (its state kept) and logs it; `make_durable` returns once the server's
// records are on disk.
struct StepRecorder {
  std::function<void(SourceServer& server, const std::string& detail)> note;
  std::function<void(const SourceServer& server)> make_durable;
};

// How much the caller knows of the source server's life cycle before a move.
enum class LifeCycleKnown {
  UNSURE,     // a resumed step, or the console may have moved it: read it first
  NOT_THERE,  // this run's own launch job just left it testing
};

// Sets the source server's life cycle to `state`, unless MGN already shows it
// there (a resumed step, or a change made in the console): then nothing is
// sent. Known NOT_THERE, it is not read first: one request less per server.
void move_life_cycle(Provider& aws, SourceServer& server, MgnReadiness state, const StepRecorder& recorder,
                     LifeCycleKnown known = LifeCycleKnown::UNSURE);

// Terminates the instances MGN launched for the server (`what`: "test" or
// "cutover") and clears them from the record.
void terminate_launched(Provider& aws, SourceServer& server, const std::string& what, const StepRecorder& recorder);

}  // namespace varnmoor
