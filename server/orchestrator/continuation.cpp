/*
 * Judges an MGN server by its recorded history and not by its final state alone, because COMPLETED
 * does not tell a rehearsal from a finished cutover. The migrated test and the choice of where to
 * go on read the same list, the states of the current attempt, so what earlier attempts reached
 * has no influence on either.
 */
#include "orchestrator/continuation.h"

#include "models/phase_hold.h"
#include "models/run_attempt.h"

namespace varnmoor {

namespace {

// The states of the current attempt, oldest first.
std::vector<ServerState> attempt_states(const SourceServer& server) {
  std::vector<ServerState> states;
  const Json& history = server.run->history;
  if (!history.is_array()) return states;
  for (std::size_t n = current_attempt_start(history); n < history.size(); ++n) {
    const Json& entry = history[n];
    if (!entry.is_object()) continue;
    const auto state = entry.find("state");
    if (state == entry.end() || !state->is_string()) continue;
    // A state text that matches no known state is skipped, and the entries after it still count.
    if (const auto known = enum_from_value<ServerState>(state->get<std::string>())) states.push_back(*known);
  }
  return states;
}

}  // namespace

bool has_finalized_cutover(const SourceServer& server) {
  if (server.state != ServerState::COMPLETED) return false;
  for (const ServerState state : attempt_states(server)) {
    if (state == ServerState::CUTOVER_FINALIZING) return true;
  }
  return false;
}

bool is_really_migrated(const SourceServer& server) {
  if (server.state != ServerState::COMPLETED) return false;
  return server.method != MigrationMethod::MGN || has_finalized_cutover(server);
}

std::optional<ServerState> continuation_state(const SourceServer& server, bool run_cutover) {
  if (is_held(server)) return server.state;
  if (!run_cutover || server.method != MigrationMethod::MGN || server.state != ServerState::COMPLETED ||
      has_finalized_cutover(server)) {
    return std::nullopt;
  }
  // The last step the rehearsal reached: in sync, a test passed (its instance
  // kept), or a test whose instance it terminated.
  std::optional<ServerState> reached;
  // The loop runs to the end so that the latest match wins: REPLICATION_READY, TEST_PASSED,
  // COMPLETED gives TEST_PASSED. With none of the three, the result stays empty.
  for (const ServerState state : attempt_states(server)) {
    if (state == ServerState::REPLICATION_READY || state == ServerState::TEST_PASSED ||
        state == ServerState::TARGET_TERMINATED) {
      reached = state;
    }
  }
  return reached;
}

}  // namespace varnmoor
