/*
 * Derives what a held server waits for from a single stored fact, the phase it was held after. The
 * label is built from the awaited step, so a new phase needs a case in both switches.
 */
#include "models/phase_hold.h"

namespace varnmoor {

bool is_held(const SourceServer& server) { return server.run->held_after.has_value(); }

std::optional<AwaitedStep> awaited_step(const SourceServer& server) {
  const std::optional<Phase>& after = server.run->held_after;
  if (!after) return std::nullopt;
  switch (*after) {
    case Phase::REPLICATION: return AwaitedStep::TEST;
    case Phase::TEST: return AwaitedStep::CUTOVER;
    case Phase::CUTOVER: return AwaitedStep::FINALIZE;
  }
  // Reached only by a value outside the named phases, which then reads as not held.
  return std::nullopt;
}

std::string awaiting_text(const SourceServer& server) {
  const auto step = awaited_step(server);
  if (!step) return {};
  switch (*step) {
    case AwaitedStep::TEST: return "awaiting test";
    case AwaitedStep::CUTOVER: return "awaiting cutover";
    case AwaitedStep::FINALIZE: return "awaiting finalize";
  }
  return {};
}

}  // namespace varnmoor
