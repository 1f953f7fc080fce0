/*
 * Compares what a batch's launches refer to with what the account reports, and turns each mismatch
 * into a blocking problem. Control runs in three steps: the servers and target are reduced to a
 * query, the provider answers it in one call, and the answer is judged without further requests.
 * The query and the judging walk the servers under the same filter and must stay in step, because
 * an id that was never asked for would look missing from the account. A failed read becomes a
 * single warning instead, while a cancellation passes through to the caller.
 */
#include "orchestrator/prelaunch_checks.h"

#include <fmt/format.h>

#include <map>
#include <string>

#include "models/launch_network.h"

namespace varnmoor {

namespace {

// A list of hosts in a problem: the first few, then how many more.
constexpr std::size_t HOSTS_SHOWN = 5;

// Seven hosts give the first five and " and 2 more"; exactly five are listed with no tail, and an
// empty list gives an empty string.
std::string host_list(const std::vector<std::string>& hosts) {
  std::string out;
  for (std::size_t i = 0; i < hosts.size() && i < HOSTS_SHOWN; ++i) out += (i == 0 ? "" : ", ") + hosts[i];
  if (hosts.size() > HOSTS_SHOWN) out += fmt::format(" and {} more", hosts.size() - HOSTS_SHOWN);
  return out;
}

// Where a server's own network is set, or the project's when it has none of its own.
std::string where_to_set(const SourceServer& server, bool group) {
  // Whether the server's own field is filled decides the advice, so the operator is sent to the
  // setting that holds the bad id.
  const bool own = group ? !server.target_security_group_ids.empty() : !server.target_subnet_id.empty();
  if (own) {
    return group ? "change its security groups (Plan tab, \"Network...\", or target_security_group_ids)"
                 : "change its subnet (Plan tab, \"Network...\", or target_subnet_id)";
  }
  return group ? "change the project's security group (Target Environment tab) or give the server its own"
               : "change the project's subnet (Target Environment tab) or give the server its own";
}

// Shared by the query and the judging, so both cover the same servers; a server of another method
// is passed over by both.
bool launches_instance(const SourceServer& server) {
  return server.method == MigrationMethod::MGN || server.method == MigrationMethod::VMIE ||
         server.method == MigrationMethod::EC2;
}

// Expects a non-empty subnet id, which the caller ensures. A missing subnet does not end the
// checks: the groups are still looked up, so one pass reports every missing id.
void add_network_problems(const SourceServer& server, const LaunchNetwork& network, const TargetConfig& target,
                          const LaunchResources& found, std::vector<PlanProblem>& problems) {
  const auto subnet = found.subnets.find(network.subnet_id);
  if (subnet == found.subnets.end()) {
    problems.push_back({PlanProblemKind::LAUNCH_NETWORK,
                        fmt::format("{}: subnet {} does not exist in {}; {}.", server.hostname, network.subnet_id,
                                    target.region, where_to_set(server, false)),
                        true});
  }
  for (const auto& group_id : network.security_group_ids) {
    const auto group = found.security_groups.find(group_id);
    // The VPC comparison needs both records, so a group is only reported as missing when it is
    // absent, and is not compared when the subnet is.
    if (group == found.security_groups.end()) {
      problems.push_back({PlanProblemKind::LAUNCH_NETWORK,
                          fmt::format("{}: security group {} does not exist in {}; {}.", server.hostname, group_id,
                                      target.region, where_to_set(server, true)),
                          true});
    } else if (subnet != found.subnets.end() && group->second.vpc_id != subnet->second.vpc_id) {
      problems.push_back({PlanProblemKind::LAUNCH_NETWORK,
                          fmt::format("{}: security group {} is in {}, but its subnet {} is in {}; {} to groups of {}.",
                                      server.hostname, group_id, group->second.vpc_id, network.subnet_id,
                                      subnet->second.vpc_id, where_to_set(server, true), subnet->second.vpc_id),
                          true});
    }
  }
  // Offerings are keyed by zone and type together, so without a subnet record, a zone or a chosen
  // type there is nothing to look up and no problem is raised.
  if (subnet != found.subnets.end() && !server.target_instance_type.empty() && !subnet->second.az.empty() &&
      !found.offerings.contains({subnet->second.az, server.target_instance_type})) {
    problems.push_back({PlanProblemKind::TYPE_NOT_OFFERED,
                        fmt::format("{}: instance type {} is not offered in {} (subnet {}); choose another type on "
                                    "the Plan tab or a subnet in another availability zone.",
                                    server.hostname, server.target_instance_type, subnet->second.az, network.subnet_id),
                        true});
  }
}

}  // namespace

LaunchResourceQuery launch_resource_query(const std::vector<SourceServer>& servers, const TargetConfig& target) {
  LaunchResourceQuery query;
  for (const auto& server : servers) {
    if (!launches_instance(server)) continue;
    const LaunchNetwork network = launch_network(server, target);
    // A server without a subnet still adds its groups, type and image here, though the judging
    // skips it; asking for too much is harmless, asking for too little is not.
    if (!network.subnet_id.empty()) query.subnet_ids.insert(network.subnet_id);
    for (const auto& group : network.security_group_ids) query.security_group_ids.insert(group);
    if (!server.target_instance_type.empty()) query.instance_types.insert(server.target_instance_type);
    if (server.method == MigrationMethod::EC2 && !server.run->ami_id.empty()) query.image_ids.insert(server.run->ami_id);
  }
  // The key is asked for only when some server names a subnet, the same condition that later makes
  // `launching` non-empty, so a key that was not queried is never reported missing.
  if (!target.key_pair_name.empty() && !query.subnet_ids.empty()) query.key_names.insert(target.key_pair_name);
  return query;
}

// `found` must answer the query made from these same servers and target, since absence from it is
// read as absence from the account.
std::vector<PlanProblem> launch_resource_problems(const std::vector<SourceServer>& servers, const TargetConfig& target,
                                                  const LaunchResources& found) {
  std::vector<PlanProblem> problems;
  std::map<std::string, std::vector<std::string>> hosts_by_subnet;
  std::vector<std::string> launching;
  for (const auto& server : servers) {
    if (!launches_instance(server)) continue;
    const LaunchNetwork network = launch_network(server, target);
    if (network.subnet_id.empty()) continue;  // an incomplete target is a problem of its own
    launching.push_back(server.hostname);
    hosts_by_subnet[network.subnet_id].push_back(server.hostname);
    add_network_problems(server, network, target, found, problems);
    if (server.method == MigrationMethod::EC2 && !server.run->ami_id.empty() &&
        !found.image_ids.contains(server.run->ami_id)) {
      problems.push_back({PlanProblemKind::IMAGE_MISSING,
                          fmt::format("{}: AMI {} does not exist in {} or is not available to this account; set "
                                      "\"ami_id\" of the server in the project file to an AMI it can launch.",
                                      server.hostname, server.run->ami_id, target.region),
                          true});
    }
  }
  // Counts one address per server: 3 free for 4 servers is a problem, 4 for 4 is not. A subnet
  // that was not found is skipped, as each of its servers has already been given that problem.
  for (const auto& [subnet_id, hosts] : hosts_by_subnet) {
    const auto subnet = found.subnets.find(subnet_id);
    if (subnet == found.subnets.end() || static_cast<std::size_t>(subnet->second.free_ips) >= hosts.size()) continue;
    problems.push_back({PlanProblemKind::LAUNCH_NETWORK,
                        fmt::format("Subnet {} has {} free address(es) for the {} servers the plan launches in it "
                                    "({}); move some of them to another subnet (Plan tab, \"Network...\").",
                                    subnet_id, subnet->second.free_ips, hosts.size(), host_list(hosts)),
                        true});
  }
  // The key belongs to the target, so it gives one problem for the batch, naming the servers that
  // would launch with it.
  if (!target.key_pair_name.empty() && !launching.empty() && !found.key_names.contains(target.key_pair_name)) {
    problems.push_back({PlanProblemKind::KEY_PAIR,
                        fmt::format("Key pair '{}' does not exist in {} (it is the key of {}); choose or create one "
                                    "on the Target Environment tab.",
                                    target.key_pair_name, target.region, host_list(launching)),
                        true});
  }
  return problems;
}

std::vector<PlanProblem> check_launch_resources(const std::vector<SourceServer>& servers, const TargetConfig& target,
                                                Provider& provider) {
  const LaunchResourceQuery query = launch_resource_query(servers, target);
  // Instance types alone do not justify a read, because an offering can only be judged in a
  // subnet's zone.
  if (query.subnet_ids.empty() && query.security_group_ids.empty() && query.image_ids.empty()) return {};
  try {
    const std::optional<LaunchResources> found = provider.describe_launch_resources(query);
    // No value means there is no account to ask, which is not a failure and so gives no warning.
    if (!found) return {};
    return launch_resource_problems(servers, target, *found);
  } catch (const std::exception& failure) {
    // A cancellation has to leave as an exception; turned into the warning below, it would let the
    // caller carry on.
    if (const auto* error = dynamic_cast<const AWSError*>(&failure); error && error->is_cancelled()) throw;
    // Not blocking: a failed read shows nothing wrong with the plan itself, so it does not stop a
    // run.
    return {{PlanProblemKind::LAUNCH_CHECK,
             std::string("The account's subnets, security groups, instance types, key pairs and images could not be "
                         "read, so the launch settings were not checked: ") +
                 failure.what(),
             false}};
  }
}

}  // namespace varnmoor
