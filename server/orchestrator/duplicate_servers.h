// Servers held more than once: a run keeps one record per uid (host name and
// IP address), so the copies' results would be written over each other.
#pragma once

#include <string>
#include <vector>

#include "models/source_server.h"

namespace varnmoor {

// One text per server that `servers` hold more than once, at its first place,
// naming the host and how often it is there. Each of them blocks a run.
std::vector<std::string> duplicate_server_problems(const std::vector<SourceServer>& servers);

}  // namespace varnmoor
