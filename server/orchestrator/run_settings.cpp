/*
 * Gathers the operator's settings and the credentials, target, journal and run id of one run into
 * the options the engine starts with.
 */
#include "orchestrator/run_settings.h"

namespace varnmoor {

OrchestratorOptions orchestrator_options(const RunSettings& settings, const Credentials& credentials,
                                         const TargetConfig& target, std::shared_ptr<RunJournal> journal,
                                         std::string run_id) {
  // Designated initializers must follow the order in which OrchestratorOptions declares its
  // members, so a new option goes at its place in that order.
  return {.credentials = credentials,
          .target = target,
          .install_agent = settings.steps.install_agent,
          .run_test = settings.steps.run_test,
          .run_cutover = settings.steps.run_cutover,
          .auto_terminate_test_target = settings.steps.auto_terminate_test_target,
          .concurrency = settings.concurrency,
          .speed = settings.speed,
          .journal = std::move(journal),
          .run_id = std::move(run_id),
          .resume = settings.resume,
          .stop_after = settings.stop_after,
          .archive = settings.archive,
          .checks = settings.checks};
}

}  // namespace varnmoor
