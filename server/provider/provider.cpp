#include "provider/provider.h"

#include "util/random.h"

namespace varnmoor {

std::string agent_installer_base(const std::string& region, const std::string& url_template) {
  std::string url = url_template;
  static const std::string PLACEHOLDER = "{region}";
  for (auto at = url.find(PLACEHOLDER); at != std::string::npos; at = url.find(PLACEHOLDER, at + region.size())) {
    url.replace(at, PLACEHOLDER.size(), region);
  }
  return url;
}

std::string agent_install_command(const SourceServer& server, const std::string& region,
                                  const std::string& installer_url_template) {
  const std::string base = agent_installer_base(region, installer_url_template);
  if (server.is_windows()) {
    return "Invoke-WebRequest -Uri " + base +
           "/latest/windows/AwsReplicationWindowsInstaller.exe -OutFile $env:TEMP\\AwsReplicationWindowsInstaller.exe"
           " ; & $env:TEMP\\AwsReplicationWindowsInstaller.exe --region " +
           region + " --access-key-id <ACCESS_KEY_ID> --secret-access-key <SECRET_ACCESS_KEY>" +
           " --session-token <SESSION_TOKEN>";
  }
  return "wget -O ./AwsReplicationInstaller " + base +
         "/latest/linux/aws-replication-installer-init && chmod +x AwsReplicationInstaller && "
         "./AwsReplicationInstaller --region " +
         region + " --access-key-id <ACCESS_KEY_ID> --secret-access-key <SECRET_ACCESS_KEY>";
}

std::string Provider::agent_install_command(const SourceServer& server, const std::string& region) const {
  return varnmoor::agent_install_command(server, region, installer_url_template_);
}

InstanceInfo Provider::launch_instance(const SourceServer& server, const std::string& ami_id,
                                      const std::string& instance_type, const TargetConfig& target) {
  return wait_for_instance(start_instance(server, ami_id, instance_type, target, uuid4_hex()));
}

std::optional<double> Provider::service_quota(const std::string&, const std::string&) { return std::nullopt; }

MgnLaunchApplied Provider::mgn_apply_launch_settings(SourceServer&, const MgnLaunchPlan&) { return {}; }

std::optional<LaunchResources> Provider::describe_launch_resources(const LaunchResourceQuery&) { return std::nullopt; }

}  // namespace varnmoor
