// Which servers a run goes on with rather than starting over, and which are
// really migrated.
//
// A server a run held after a phase goes on from there. So does an MGN server
// that ended "Migrated" without a cutover (a rehearsal run without one): a run
// that includes it with a cutover cuts it over instead of replicating it anew.
#pragma once

#include <optional>

#include "models/source_server.h"

namespace varnmoor {

// True when the server's current attempt finalized an MGN cutover.
bool has_finalized_cutover(const SourceServer& server);

// True for a server whose migration is done: a VM Import/Export or rebuild
// that ended "Migrated", an MGN server whose cutover was finalized.
bool is_really_migrated(const SourceServer& server);

// The state a run goes on from with the server: a held server's own state, or
// for an MGN server that ended "Migrated" without a cutover, in a run that
// cuts over, the state its rehearsal stopped at before it ended. Absent for
// any other server.
std::optional<ServerState> continuation_state(const SourceServer& server, bool run_cutover);

}  // namespace varnmoor
