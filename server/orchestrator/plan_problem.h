// One problem of a plan, and what it is about.
#pragma once

#include <string>

namespace varnmoor {

// What a plan problem is about: drivers choose the command that mends it by
// this, never by the wording of its text.
enum class PlanProblemKind {
  NO_SERVERS,           // the batch is empty
  TARGET_INCOMPLETE,    // the target lacks what an MGN or rebuild launch needs
  NO_BUCKET,            // VM Import/Export without an S3 bucket
  BUCKET_NAME,          // an S3 bucket name S3 would refuse
  NO_DISK_IMAGE,        // a VM import without a local disk image
  PHYSICAL_IMAGE,       // a physical server planned as a disk image
  CPU_UNKNOWN,          // a server of unknown CPU count
  SIZE_UNKNOWN,         // a server of unknown memory or disk size
  NO_INSTANCE_TYPE,     // no target instance type chosen
  INSTANCE_TYPE,        // an instance type unknown or smaller than the server
  DUPLICATE_SERVER,     // a server held more than once
  IMAGE_FORMAT,         // a disk image format VM Import/Export does not take
  VOLUMES,              // more volumes than one VM import takes
  REBUILD_WITHOUT_AMI,  // a live rebuild of a server without an AMI
  QUOTA,                // the account's vCPU quota, or a quota that could not be read
  LAUNCH_NETWORK,       // a subnet or security group missing, in another VPC, or a subnet without free addresses
  TYPE_NOT_OFFERED,     // an instance type the subnet's availability zone does not offer
  KEY_PAIR,             // a key pair the account does not hold
  IMAGE_MISSING,        // an AMI a rebuild names that the account does not hold
  LAUNCH_CHECK,         // the account's launch resources could not be read
};

// A short stable name of the kind ("target incomplete").
std::string to_string(PlanProblemKind kind);

// A blocking problem (no servers, incomplete target, missing or refused bucket,
// a server twice in the batch, a VM import without a disk image on the live
// account) stops a run from starting; the others are warnings.
struct PlanProblem {
  PlanProblemKind kind = PlanProblemKind::NO_SERVERS;
  std::string text;
  bool blocking = false;
  bool operator==(const PlanProblem&) const = default;
};

}  // namespace varnmoor
