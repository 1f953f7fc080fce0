// The simulated account's per-server MGN launch settings: what a live
// account's launch configuration and launch template default version hold,
// kept per source server and used by its launches.
#include "simulator/simulated_aws.h"

namespace varnmoor {

using Lock = RecursiveMutexLock;

MgnLaunchApplied SimulatedAWS::mgn_apply_launch_settings(SourceServer& server, const MgnLaunchPlan& plan) {
  std::string source_id;
  {
    Lock lock(lock_);
    source_id = source_for(server)["sourceServerID"];
  }
  journal("mgn.get_launch_configuration(" + source_id + ")");
  pause(0.05);
  MgnLaunchApplied applied{.launch_template_id = "lt-0sim" + source_id.substr(source_id.size() > 8 ? source_id.size() - 8 : 0)};
  {
    Lock lock(lock_);
    const LaunchSettings& settings = launch_settings_[source_id];
    if (settings.client_token == plan.client_token && settings.version > 0) {
      applied.version = settings.version;
      return applied;  // in line already: nothing changes
    }
  }
  if (plan.before_change) plan.before_change();
  journal("ec2.create_launch_template_version(" + applied.launch_template_id + ")");
  Lock lock(lock_);
  LaunchSettings& settings = launch_settings_[source_id];
  applied.configuration_updated = settings.version == 0;
  settings.client_token = plan.client_token;
  settings.version += settings.version == 0 ? 2 : 1;  // MGN's own version is 1
  settings.instance_type = plan.instance_type;
  settings.network = plan.network;
  applied.version = settings.version;
  applied.version_created = true;
  applied.default_changed = true;
  return applied;
}

Json SimulatedAWS::instance_record(const std::string& instance_id) const {
  Lock lock(lock_);
  const auto found = instances_.find(instance_id);
  if (found == instances_.end()) return nullptr;
  return {{"InstanceType", found->second.instance_type},
          {"SubnetId", found->second.subnet_id},
          {"SecurityGroupIds", found->second.security_group_ids}};
}

}  // namespace varnmoor
