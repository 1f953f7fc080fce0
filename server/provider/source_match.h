// Which MGN source server of a listing is a given server's: the one with its
// recorded id, else one whose identification hints (host name, FQDN) or
// user-provided id name its host name, in any letter case. Used by the run's
// waits and by the agent rollout, so both find the same one.
#pragma once

#include <optional>
#include <vector>

#include "models/source_server.h"
#include "util/json.h"

namespace varnmoor {

std::optional<Json> find_source_server(const SourceServer& server, const std::vector<Json>& listing);

}  // namespace varnmoor
