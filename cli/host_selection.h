// The servers a command acts on: those --only names, or those of --wave.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "models/source_server.h"

namespace varnmoor::cli {

// The servers --only names (all of them without it); a name the project does
// not have is refused (UsageError).
std::vector<SourceServer> select_servers(const std::vector<SourceServer>& servers,
                                         const std::optional<std::string>& only);

// The servers of the waves --wave names ("2" or "1,3"), of those given; a
// wave no server has is refused, naming the project's waves.
std::vector<SourceServer> select_waves(const std::vector<SourceServer>& servers, const std::string& waves);

}  // namespace varnmoor::cli
