/*
 * Both steps note the intent, wait for the record to be durable, then send the request, so an
 * interruption can leave a noted step that was never sent.
 */
#include "orchestrator/mgn_moves.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace varnmoor {

namespace {

std::string readiness_words(MgnReadiness state) {
  // Any state other than READY_FOR_TEST reads as cutover.
  return state == MgnReadiness::READY_FOR_TEST ? "ready for test" : "ready for cutover";
}

}  // namespace

void move_life_cycle(Provider& aws, SourceServer& server, MgnReadiness state, const StepRecorder& recorder,
                     LifeCycleKnown known) {
  if (known == LifeCycleKnown::UNSURE && aws.mgn_life_cycle_state(server) == mgn_state_name(state)) {
    recorder.note(server, "MGN shows it " + readiness_words(state) + " already");
    return;
  }
  recorder.note(server, "marking it " + readiness_words(state));
  recorder.make_durable(server);
  aws.mgn_change_life_cycle(server, state);
}

void terminate_launched(Provider& aws, SourceServer& server, const std::string& what, const StepRecorder& recorder) {
  const auto& ids = server.run->target_instance_ids;
  // With no ids recorded, only the wording changes; the request still goes out.
  recorder.note(server, ids.empty() ? fmt::format("terminating the {} instances", what)
                                    : fmt::format("terminating {} target {}", what, fmt::join(ids, ",")));
  recorder.make_durable(server);
  aws.mgn_terminate_targets(server);
  // Cleared only once the request returns: if it throws, the record keeps the ids.
  server.run.edit().target_instance_ids.clear();
}

}  // namespace varnmoor
