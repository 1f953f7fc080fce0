// Pre-launch checks against the live account: what would make a launch fail
// after replication or an upload has already been paid for.
//
// Per server, with one batched read of each kind for the whole plan (never
// one request per server): its subnet and each of its security groups exist
// and lie in one VPC; its instance type is offered in the subnet's zone; the
// key pair exists; each subnet has free addresses for the servers the plan
// puts in it; the AMI a rebuild names exists. Each problem names the host (or
// the hosts) and what to change; all of them block a run, except a read that
// failed, which is told as a warning.
//
// Runs on the driver's thread: in the explicit live check (varnmoor-cli
// validate --live, the window's "Validate plan" in live mode) and when a run
// starts, before it sends anything. Nothing on a backend without an account.
#pragma once

#include <vector>

#include "models/records.h"
#include "models/source_server.h"
#include "orchestrator/plan_problem.h"
#include "provider/provider.h"

namespace varnmoor {

// What the checks ask the account about for these servers.
LaunchResourceQuery launch_resource_query(const std::vector<SourceServer>& servers, const TargetConfig& target);

// The problems `found` shows for the servers (no account is asked).
std::vector<PlanProblem> launch_resource_problems(const std::vector<SourceServer>& servers, const TargetConfig& target,
                                                  const LaunchResources& found);

// Reads what the servers need from the provider's account and answers its
// problems; empty where the provider has no account to ask.
std::vector<PlanProblem> check_launch_resources(const std::vector<SourceServer>& servers, const TargetConfig& target,
                                                Provider& provider);

}  // namespace varnmoor
