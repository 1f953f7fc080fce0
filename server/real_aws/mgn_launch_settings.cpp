// Bringing one MGN server's launch in line with the plan: its launch
// configuration without right-sizing, and a version of its own EC2 launch
// template (the one GetLaunchConfiguration names) holding the planned type,
// network and key pair, made the default.
//
// Idempotent: the version carries the plan's client token in its
// description, so a resumed or repeated run finds the version it made and
// makes no second one; a create whose answer was lost is resent with the same
// token, which EC2 answers with the version it made.
#include <string>

#include "real_aws/answer_fields.h"
#include "real_aws/real_aws.h"

namespace varnmoor {

namespace {

constexpr const char* RIGHT_SIZING_OFF = "NONE";
constexpr const char* STARTED = "STARTED";
constexpr const char* VERSION_DESCRIPTION_PREFIX = "Varnmoor launch plan ";
constexpr int VERSIONS_PAGE_SIZE = 200;
// A launch template holds at most 10,000 versions: 50 pages of 200.
constexpr int MAX_VERSION_PAGES = 50;

Json network_interface(const MgnLaunchPlan& plan) {
  Json nic = {{"DeviceIndex", 0}, {"AssociatePublicIpAddress", plan.associate_public_ip ? "true" : "false"}};
  if (!plan.network.subnet_id.empty()) nic["SubnetId"] = plan.network.subnet_id;
  nic["Groups"] = plan.network.security_group_ids;
  return nic;
}

Json template_data(const MgnLaunchPlan& plan) {
  Json data = Json::object();
  if (!plan.instance_type.empty()) data["InstanceType"] = plan.instance_type;
  if (!plan.network.key_name.empty()) data["KeyName"] = plan.network.key_name;
  data["NetworkInterfaces"] = Json::array({network_interface(plan)});
  return data;
}

}  // namespace

MgnLaunchApplied RealAWS::mgn_apply_launch_settings(SourceServer& server, const MgnLaunchPlan& plan) {
  const std::string& source_id = server.run->mgn_source_server_id;
  if (source_id.empty()) {
    throw AWSError(server.hostname + ": no MGN source server to set launch settings for", "InvalidConfiguration");
  }
  const auto before_change = [&] {
    if (plan.before_change) plan.before_change();
  };
  MgnLaunchApplied applied;
  const Json configuration = wrapped("GetLaunchConfiguration failed: ", [&] {
    return mgn()->get_launch_configuration({{"sourceServerID", source_id}});
  });
  applied.launch_template_id = answer::required_id(configuration, "ec2LaunchTemplateID", "GetLaunchConfiguration");
  if (answer::text(configuration, "targetInstanceTypeRightSizingMethod") != RIGHT_SIZING_OFF ||
      answer::text(configuration, "launchDisposition") != STARTED) {
    before_change();
    wrapped("UpdateLaunchConfiguration failed: ", [&] {
      return mgn()->update_launch_configuration({{"sourceServerID", source_id},
                                                 {"targetInstanceTypeRightSizingMethod", RIGHT_SIZING_OFF},
                                                 {"launchDisposition", STARTED}});
    });
    applied.configuration_updated = true;
  }

  const std::string description = VERSION_DESCRIPTION_PREFIX + plan.client_token;
  const Json* found = nullptr;
  Json page;
  std::string next;
  for (int pages = 0; pages < MAX_VERSION_PAGES && !found; ++pages) {
    Json args = {{"LaunchTemplateId", applied.launch_template_id}, {"MaxResults", VERSIONS_PAGE_SIZE}};
    if (!next.empty()) args["NextToken"] = next;
    page = wrapped("DescribeLaunchTemplateVersions failed: ",
                   [&] { return ec2()->describe_launch_template_versions(args); });
    for (const Json& version : answer::items(page, "LaunchTemplateVersions")) {
      if (answer::text(version, "VersionDescription") == description) found = &version;
    }
    next = answer::text(page, "NextToken");
    if (next.empty()) break;
  }

  bool is_default = false;
  if (found) {
    applied.version = found->value("VersionNumber", 0LL);
    is_default = answer::truth(*found, "DefaultVersion");
  } else {
    before_change();
    const Json created = wrapped("CreateLaunchTemplateVersion failed: ", [&] {
      return ec2()->create_launch_template_version({{"LaunchTemplateId", applied.launch_template_id},
                                                    {"SourceVersion", "$Default"},
                                                    {"VersionDescription", description},
                                                    {"ClientToken", plan.client_token},
                                                    {"LaunchTemplateData", template_data(plan)}});
    });
    const Json& version = answer::field(created, "LaunchTemplateVersion");
    applied.version = version.is_object() ? version.value("VersionNumber", 0LL) : 0LL;
    if (applied.version <= 0) {
      throw AWSError("CreateLaunchTemplateVersion answered no version number for " + applied.launch_template_id,
                     "InvalidAnswer");
    }
    applied.version_created = true;
  }
  if (!is_default) {
    before_change();
    wrapped("ModifyLaunchTemplate failed: ", [&] {
      return ec2()->modify_launch_template(
          {{"LaunchTemplateId", applied.launch_template_id}, {"DefaultVersion", std::to_string(applied.version)}});
    });
    applied.default_changed = true;
  }
  return applied;
}

}  // namespace varnmoor
