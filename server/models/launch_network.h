// Where one server launches: its own subnet and security groups, or the
// project's target where the server names none. Every flow (MGN through its
// launch template, VM Import/Export and rebuild through RunInstances) and the
// pre-launch checks ask here, so they never disagree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"
#include "models/source_server.h"

namespace varnmoor {

struct LaunchNetwork {
  std::string subnet_id;
  std::vector<std::string> security_group_ids;
  std::string key_name;  // the target's key pair; empty for none
  bool operator==(const LaunchNetwork&) const = default;
};

LaunchNetwork launch_network(const SourceServer& server, const TargetConfig& target);

// A list of ids as one text cell, "sg-1;sg-2", and back: empty entries and
// surrounding blanks dropped, each id once, in order.
std::string join_ids(const std::vector<std::string>& ids);
std::vector<std::string> split_ids(std::string_view cell);

}  // namespace varnmoor
