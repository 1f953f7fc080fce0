// The MGN life-cycle moves an operator makes by hand, as the simulated account
// plays them: the states each move is accepted from, and archiving.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "simulator/simulated_aws.h"

namespace varnmoor {

namespace {

// The states MGN accepts each move from: back to ready-for-test from a test or
// a server marked ready for cutover, on to ready-for-cutover from a test or
// back from a cutover not finalized.
bool accepted_from(MgnReadiness to, const std::string& state) {
  static constexpr std::array<const char*, 3> TO_TEST{"READY_FOR_TEST", "TESTING", "READY_FOR_CUTOVER"};
  static constexpr std::array<const char*, 4> TO_CUTOVER{"READY_FOR_TEST", "TESTING", "READY_FOR_CUTOVER",
                                                          "CUTTING_OVER"};
  const auto has = [&](const auto& states) {
    return std::any_of(states.begin(), states.end(), [&](const char* s) { return state == s; });
  };
  return to == MgnReadiness::READY_FOR_TEST ? has(TO_TEST) : has(TO_CUTOVER);
}

}  // namespace

std::string SimulatedAWS::mgn_life_cycle_state(const SourceServer& server) {
  journal("mgn.describe_source_servers (life cycle)");
  RecursiveMutexLock lock(lock_);
  const auto found = sources_.find(server.run->mgn_source_server_id);
  if (found == sources_.end()) return {};
  return found->second["lifeCycle"].value("state", "");
}

void SimulatedAWS::mgn_change_life_cycle(SourceServer& server, MgnReadiness state) {
  require_creds();
  RecursiveMutexLock lock(lock_);
  Json& life_cycle = source_for(server)["lifeCycle"];
  const std::string current = life_cycle.value("state", "");
  if (!accepted_from(state, current)) {
    throw AWSError(fmt::format("{}: source server in state {} cannot be marked {}", server.hostname, current,
                               mgn_state_name(state)),
                   "ConflictException");
  }
  journal(std::string("mgn.change_server_life_cycle_state(") + mgn_state_name(state) + ")");
  life_cycle["state"] = mgn_state_name(state);
}

void SimulatedAWS::mgn_mark_archived(SourceServer& server) {
  require_creds();
  RecursiveMutexLock lock(lock_);
  Json& record = source_for(server);
  journal("mgn.mark_as_archived");
  record["isArchived"] = true;
}

}  // namespace varnmoor
