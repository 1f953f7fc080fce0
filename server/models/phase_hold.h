// Servers a run held at a phase boundary.
//
// A run told to stop after a phase leaves each server it brought there held:
// not interrupted, not migrated, waiting for people to decide on the next
// phase, which a later run that includes the server goes on with.
#pragma once

#include <optional>
#include <string>

#include "models/source_server.h"

namespace varnmoor {

// True when a run held the server after a phase.
bool is_held(const SourceServer& server);

// The phase a held server waits for: a test after replication, the cutover
// after a test, the finalize after a cutover. Absent when not held.
enum class AwaitedStep { TEST, CUTOVER, FINALIZE };
std::optional<AwaitedStep> awaited_step(const SourceServer& server);

// "awaiting test", "awaiting cutover" or "awaiting finalize"; empty when not held.
std::string awaiting_text(const SourceServer& server);

}  // namespace varnmoor
