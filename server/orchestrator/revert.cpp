/*
 * Undoes an MGN server's test or cutover. revert_refusal is asked first and gives a reason or
 * nothing; revert_server then picks its branch from the server's state alone. Both branches run
 * the same steps, a note, the life cycle move, the termination and the new state with its hold,
 * and record_step passes their changes to the caller's hooks.
 */
#include "orchestrator/revert.h"

#include "models/phase_hold.h"
#include "orchestrator/mgn_moves.h"

namespace varnmoor {

namespace {

bool reverts_a_test(ServerState state) {
  return state == ServerState::TEST_PASSED || state == ServerState::TEST_FAILED;
}

// Records a change of the server (state and detail) and keeps it.
void record_step(SourceServer& server, ServerState state, const std::string& detail, const RevertHooks& hooks) {
  // The server is changed first, because the record hook is handed the object itself and must see
  // the new state and detail.
  server.record(state, detail);
  hooks.record(server);
  hooks.log(to_string(state) + " - " + detail, LogLevel::INFO, server);
}

}  // namespace

std::optional<std::string> revert_refusal(const SourceServer& server) {
  if (server.method != MigrationMethod::MGN) {
    return server.hostname + ": not moved back: only an MGN server has a test or cutover to undo (this one is " +
           label(server.method) + ").";
  }
  if (!reverts_a_test(server.state) && server.state != ServerState::CUTOVER_FINALIZING) {
    return server.hostname + ": not moved back: it stands at " + to_string(server.state) +
           "; only a server at Test passed, Test failed or Cutover finalizing (not finalized) can be.";
  }
  if (server.run->mgn_source_server_id.empty()) {
    return server.hostname + ": not moved back: its record names no MGN source server.";
  }
  return std::nullopt;
}

void revert_server(Provider& aws, SourceServer& server, const RevertHooks& hooks) {
  // A note passes the server's present state back in, so it changes the detail only. The branches
  // set a new state in their last record_step, after both requests have succeeded.
  const StepRecorder recorder{
      .note = [&](SourceServer& s, const std::string& detail) { record_step(s, s.state, detail, hooks); },
      .make_durable = hooks.make_durable};
  if (reverts_a_test(server.state)) {
    recorder.note(server, "reverting the test");
    move_life_cycle(aws, server, MgnReadiness::READY_FOR_TEST, recorder);
    terminate_launched(aws, server, "test", recorder);
    // Set before record_step, so the record kept for REPLICATION_READY already carries the hold.
    server.run.edit().held_after = Phase::REPLICATION;
    record_step(server, ServerState::REPLICATION_READY, "test reverted; replication goes on", hooks);
  } else {
    recorder.note(server, "reverting the cutover");
    move_life_cycle(aws, server, MgnReadiness::READY_FOR_CUTOVER, recorder);
    terminate_launched(aws, server, "cutover", recorder);
    server.run.edit().held_after = Phase::TEST;
    record_step(server, ServerState::TEST_PASSED, "cutover reverted; replication goes on", hooks);
  }
  hooks.log("held, " + awaiting_text(server), LogLevel::INFO, server);
}

}  // namespace varnmoor
