// The simulated account's source hosts: they answer the check and the install
// as healthy hosts do, without any connection. With failure injection, some
// hosts (the same ones every time, chosen from their uid) fail one
// prerequisite of the check.
#pragma once

#include <vector>

#include "agent_rollout/agent_host.h"
#include "agent_rollout/prerequisites.h"

namespace varnmoor::agent_rollout {

AgentHostConnector simulated_connector(std::vector<ServiceEndpoint> endpoints, double failure_rate);

}  // namespace varnmoor::agent_rollout
