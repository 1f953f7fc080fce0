// The steps between the phases of a run: holding a server at a phase
// boundary, and leaving a passed test for the cutover as MGN wants it.
#include "models/phase_hold.h"
#include "orchestrator/orchestrator.h"

namespace varnmoor {

bool Orchestrator::held_at(SourceServer& server, Phase phase) {
  if (!options_.stop_after || *options_.stop_after > phase) return false;
  hold(server, phase, {});
  return true;
}

void Orchestrator::hold(SourceServer& server, Phase phase, const std::string& reason) {
  server.run.edit().held_after = phase;
  emit_server(server);
  log("held, " + awaiting_text(server) + reason, reason.empty() ? LogLevel::INFO : LogLevel::WARNING, server);
}

StepRecorder Orchestrator::step_recorder() {
  return {.note = [this](SourceServer& server, const std::string& detail) { set_state(server, server.state, detail); },
          .make_durable = [this](const SourceServer& server) { make_durable(server); }};
}

void Orchestrator::leave_test(SourceServer& server, bool tested_in_this_run) {
  const StepRecorder recorder = step_recorder();
  move_life_cycle(*provider_, server, MgnReadiness::READY_FOR_CUTOVER, recorder,
                  tested_in_this_run ? LifeCycleKnown::NOT_THERE : LifeCycleKnown::UNSURE);
  terminate_launched(*provider_, server, "test", recorder);
}

}  // namespace varnmoor
