// What a server's launch is brought in line with before MGN launches it, and
// what the pre-launch checks read from the account, in one batch per run.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "models/launch_network.h"
#include "provider/results.h"

namespace varnmoor {

// The planned launch of one MGN server: its instance type (empty keeps the
// template's), network and key pair. MGN's right-sizing is turned off and the
// instance started, so the plan is what launches.
struct MgnLaunchPlan {
  std::string instance_type;
  LaunchNetwork network;
  bool associate_public_ip = true;
  // Names the version made for this plan: sent as the request's client token
  // and kept in its description, so a resumed or repeated run finds the
  // version instead of making a second one.
  std::string client_token;
  // Called on the calling thread before each request that changes the
  // account; the caller keeps the server's record on disk before returning.
  std::function<void()> before_change;
};

// What bringing the launch settings in line did.
struct MgnLaunchApplied {
  std::string launch_template_id;
  long long version = 0;
  bool configuration_updated = false;  // UpdateLaunchConfiguration was sent
  bool version_created = false;        // a new template version was made (else an earlier one found)
  bool default_changed = false;        // the version was made the default
  bool operator==(const MgnLaunchApplied&) const = default;
};

// The ids and names the pre-launch checks ask the account about, each once.
struct LaunchResourceQuery {
  std::set<std::string> subnet_ids;
  std::set<std::string> security_group_ids;
  std::set<std::string> instance_types;
  std::set<std::string> key_names;
  std::set<std::string> image_ids;
};

// What the account holds of them: what it did not list does not exist.
struct LaunchResources {
  std::map<std::string, SubnetInfo> subnets;
  std::map<std::string, SecurityGroupInfo> security_groups;
  // (availability zone, instance type) pairs offered in the subnets' zones.
  std::set<std::pair<std::string, std::string>> offerings;
  std::set<std::string> key_names;
  std::set<std::string> image_ids;
};

}  // namespace varnmoor
