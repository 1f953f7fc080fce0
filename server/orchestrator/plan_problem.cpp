/*
 * Maps each kind of plan problem to a short fixed name through a single switch, keeping no state,
 * so that a name depends on the kind alone and not on the wording of a problem's text.
 */
#include "orchestrator/plan_problem.h"

namespace varnmoor {

std::string to_string(PlanProblemKind kind) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added.
  switch (kind) {
    case PlanProblemKind::NO_SERVERS: return "no servers";
    case PlanProblemKind::TARGET_INCOMPLETE: return "target incomplete";
    case PlanProblemKind::NO_BUCKET: return "no bucket";
    case PlanProblemKind::BUCKET_NAME: return "bucket name";
    case PlanProblemKind::NO_DISK_IMAGE: return "no disk image";
    case PlanProblemKind::PHYSICAL_IMAGE: return "physical image";
    case PlanProblemKind::CPU_UNKNOWN: return "cpu unknown";
    case PlanProblemKind::SIZE_UNKNOWN: return "size unknown";
    case PlanProblemKind::NO_INSTANCE_TYPE: return "no instance type";
    case PlanProblemKind::INSTANCE_TYPE: return "instance type";
    case PlanProblemKind::DUPLICATE_SERVER: return "duplicate server";
    case PlanProblemKind::IMAGE_FORMAT: return "image format";
    case PlanProblemKind::VOLUMES: return "volumes";
    case PlanProblemKind::REBUILD_WITHOUT_AMI: return "rebuild without AMI";
    case PlanProblemKind::QUOTA: return "quota";
    case PlanProblemKind::LAUNCH_NETWORK: return "launch network";
    case PlanProblemKind::TYPE_NOT_OFFERED: return "type not offered";
    case PlanProblemKind::KEY_PAIR: return "key pair";
    case PlanProblemKind::IMAGE_MISSING: return "image missing";
    case PlanProblemKind::LAUNCH_CHECK: return "launch check";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer.
  return "unknown";
}

}  // namespace varnmoor
