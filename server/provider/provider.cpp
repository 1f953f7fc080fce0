/*
 * Builds the MGN agent's installer addresses and install commands, and supplies what a backend
 * inherits when it overrides nothing. The address grows in layers, from base to file to the
 * command around it, and Provider feeds in its stored template and the kind of keys it signs with.
 * The inherited defaults report no answer or no change, except agent_installation_keys, which
 * throws.
 */
#include "provider/provider.h"

#include "provider/aws_error.h"
#include "util/random.h"

namespace varnmoor {

std::string agent_installer_base(const std::string& region, const std::string& url_template) {
  std::string url = url_template;
  static const std::string PLACEHOLDER = "{region}";
  // The search resumes after the inserted region, so inserted text is never scanned again and the
  // loop ends. With "a-{region}.b" and "eu-west-1", the match at 2 is replaced and the next search
  // starts at 11.
  for (auto at = url.find(PLACEHOLDER); at != std::string::npos; at = url.find(PLACEHOLDER, at + region.size())) {
    url.replace(at, PLACEHOLDER.size(), region);
  }
  return url;
}

std::string agent_installer_file_url(const std::string& region, const std::string& url_template, bool windows) {
  return agent_installer_base(region, url_template) +
         (windows ? "/latest/windows/AwsReplicationWindowsInstaller.exe" : "/latest/linux/aws-replication-installer-init");
}

std::string agent_install_command(const SourceServer& server, const std::string& region,
                                  const std::string& installer_url_template, bool temporary_keys) {
  const std::string url = agent_installer_file_url(region, installer_url_template, server.is_windows());
  // The Windows command has always asked for the session token; the Linux one
  // only where the keys are temporary.
  const bool session_token = temporary_keys || server.is_windows();
  const std::string keys = " --region " + region +
                           " --aws-access-key-id <ACCESS_KEY_ID> --aws-secret-access-key <SECRET_ACCESS_KEY>" +
                           (session_token ? " --aws-session-token <SESSION_TOKEN>" : "");
  if (server.is_windows()) {
    return "Invoke-WebRequest -Uri " + url +
           " -OutFile $env:TEMP\\AwsReplicationWindowsInstaller.exe ; & $env:TEMP\\AwsReplicationWindowsInstaller.exe" +
           keys;
  }
  return "wget -O ./aws-replication-installer-init " + url +
         " && chmod +x aws-replication-installer-init && sudo ./aws-replication-installer-init" + keys;
}

// The varnmoor:: qualifier is needed because this member hides the free function of the same name.
std::string Provider::agent_install_command(const SourceServer& server, const std::string& region) const {
  return varnmoor::agent_install_command(server, region, installer_url_template_, signs_with_temporary_keys());
}

Credentials Provider::agent_installation_keys(const std::string&) {
  throw AWSError("this backend cannot make keys for installing the replication agent", "InvalidState");
}

// Each call draws a new token, so a repeated call asks for another instance. A caller that may
// have to resend keeps its own token and calls start_instance.
InstanceInfo Provider::launch_instance(const SourceServer& server, const std::string& ami_id,
                                      const std::string& instance_type, const TargetConfig& target) {
  return wait_for_instance(start_instance(server, ami_id, instance_type, target, uuid4_hex()));
}

std::optional<double> Provider::service_quota(const std::string&, const std::string&) { return std::nullopt; }

MgnLaunchApplied Provider::mgn_apply_launch_settings(SourceServer&, const MgnLaunchPlan&) { return {}; }

std::optional<LaunchResources> Provider::describe_launch_resources(const LaunchResourceQuery&) { return std::nullopt; }

}  // namespace varnmoor
