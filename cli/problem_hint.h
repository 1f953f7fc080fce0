// The command line's way to mend a plan problem.
#pragma once

#include <string>

#include "orchestrator/plan_problem.h"

namespace varnmoor::cli {

// For a plan problem about the target, a server's launch network or the key
// pair, or a missing disk image that blocks the run, the way to set it: an
// indented line ending in a line break. Empty for other problems. Chosen by the
// problem's kind, so a reworded text keeps it.
std::string command_for(const PlanProblem& problem, const std::string& project_path);

}  // namespace varnmoor::cli
