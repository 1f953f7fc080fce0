// What the operator chooses for a run, in the window or on the command line,
// and the engine options made of it, so both programs start a run alike.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "orchestrator/orchestrator.h"

namespace varnmoor {

// The steps of each migration that may be left out.
struct RunSteps {
  bool install_agent = true;
  bool run_test = true;
  bool run_cutover = true;
  bool auto_terminate_test_target = true;
};

struct RunSettings {
  RunSteps steps;
  int concurrency = 3;
  double speed = 8.0;  // simulated seconds per real second; a live run goes at 1
  bool resume = true;  // interrupted servers pick up where they stopped
  std::optional<Phase> stop_after;  // hold each server after this phase
  bool archive = false;             // archive finalized MGN servers
  LaunchCheckOptions checks;  // what every launched instance is checked on
};

// The options of a run with `settings` against `target`, keeping its records
// in `journal` under `run_id`.
OrchestratorOptions orchestrator_options(const RunSettings& settings, const Credentials& credentials,
                                         const TargetConfig& target, std::shared_ptr<RunJournal> journal,
                                         std::string run_id);

}  // namespace varnmoor
