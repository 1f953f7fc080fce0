/*
 * Resolves the subnet, security groups and key pair for one server's launch, and converts id lists
 * to and from a single text cell. Subnet and groups fall back to the target separately, so a
 * server may use its own subnet with the target's group.
 */
#include "models/launch_network.h"

#include <algorithm>

#include "util/text.h"

namespace varnmoor {

LaunchNetwork launch_network(const SourceServer& server, const TargetConfig& target) {
  LaunchNetwork network;
  network.subnet_id = server.target_subnet_id.empty() ? target.subnet_id : server.target_subnet_id;
  // The server's list replaces the target's group and is not merged with it.
  if (!server.target_security_group_ids.empty()) {
    network.security_group_ids = server.target_security_group_ids;
  } else if (!target.security_group_id.empty()) {
    network.security_group_ids = {target.security_group_id};
  }
  network.key_name = target.key_pair_name;
  return network;
}

std::string join_ids(const std::vector<std::string>& ids) {
  std::string cell;
  for (const auto& id : ids) {
    if (id.empty()) continue;
    if (!cell.empty()) cell += ';';
    cell += id;
  }
  return cell;
}

std::vector<std::string> split_ids(std::string_view cell) {
  std::vector<std::string> ids;
  while (true) {
    const std::size_t semicolon = cell.find(';');
    // Without a semicolon, substr gets npos and takes the rest. "sg-1; sg-2;;sg-1" gives sg-1 and
    // sg-2.
    const std::string id(trim(cell.substr(0, semicolon)));
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    if (semicolon == std::string_view::npos) break;
    cell.remove_prefix(semicolon + 1);
  }
  return ids;
}

}  // namespace varnmoor
