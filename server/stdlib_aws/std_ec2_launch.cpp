// The launch-template and instance-type-offering operations of StdEC2: their
// Query parameters and the reading of their answers.
#include "stdlib_aws/ec2_launch_readers.h"
#include "stdlib_aws/ec2_params.h"
#include "stdlib_aws/json_args.h"
#include "stdlib_aws/std_ec2.h"
#include "stdlib_aws/xml.h"

namespace varnmoor {

namespace {

using wire::list_arg;
using wire::map_arg;
using wire::param_text;
using wire::required_arg;
using wire::text;
using wire::text_arg;

// Optional arguments go through here so that one with no text is left out of the request instead
// of being sent blank.
void add_if_non_empty(QueryParams& out, const std::string& name, const std::string& value) {
  if (!value.empty()) out.emplace_back(name, value);
}

// Writes a list the way the Query protocol wants it, numbered from 1: prefix
// "LaunchTemplateVersion" with values 3 and 5 gives LaunchTemplateVersion.1=3 and
// LaunchTemplateVersion.2=5. An empty list adds nothing.
void add_numbered(QueryParams& out, const std::string& prefix, const Json& values) {
  std::size_t n = 0;
  for (const Json& value : values) out.emplace_back(prefix + "." + std::to_string(++n), param_text(value));
}

// Takes its second list by value so that the strings can be moved out of it; a temporary passed in
// is not copied.
void append(QueryParams& out, QueryParams more) {
  for (auto& param : more) out.push_back(std::move(param));
}

// Flattens the nested template data into dotted names. The first group of the second interface,
// for example, becomes LaunchTemplateData.NetworkInterface.2.SecurityGroupId.1.
QueryParams launch_template_data(const Json& data) {
  QueryParams out;
  add_if_non_empty(out, "LaunchTemplateData.InstanceType", text_arg(data, "InstanceType"));
  add_if_non_empty(out, "LaunchTemplateData.KeyName", text_arg(data, "KeyName"));
  std::size_t n = 0;
  for (const Json& nic : list_arg(data, "NetworkInterfaces")) {
    const std::string prefix = "LaunchTemplateData.NetworkInterface." + std::to_string(++n);
    // Sent for each interface, as 0 when not given, so a caller with several interfaces has to
    // number them itself. The number in the prefix is only the position in the request, not the
    // device index.
    out.emplace_back(prefix + ".DeviceIndex", text_arg(nic, "DeviceIndex", "0"));
    add_if_non_empty(out, prefix + ".SubnetId", text_arg(nic, "SubnetId"));
    add_numbered(out, prefix + ".SecurityGroupId", list_arg(nic, "Groups"));
    add_if_non_empty(out, prefix + ".AssociatePublicIpAddress", text_arg(nic, "AssociatePublicIpAddress"));
  }
  return out;
}

}  // namespace

Json StdEC2::create_launch_template_version(const Json& args) const {
  QueryParams params{{"LaunchTemplateId", required_arg(args, "LaunchTemplateId", "create_launch_template_version")}};
  // These arguments have the same name in the SDK and in the Query protocol, so one string serves
  // for both.
  for (const char* name : {"SourceVersion", "VersionDescription", "ClientToken"}) {
    add_if_non_empty(params, name, text_arg(args, name));
  }
  append(params, launch_template_data(map_arg(args, "LaunchTemplateData")));
  const XmlDocument answer = call("CreateLaunchTemplateVersion", params);
  return {{"LaunchTemplateVersion", ec2_readers::created_launch_template_version(answer.root())}};
}

Json StdEC2::describe_launch_template_versions(const Json& args) const {
  QueryParams params{{"LaunchTemplateId", required_arg(args, "LaunchTemplateId", "describe_launch_template_versions")}};
  // The SDK's "Versions" travels under the singular name LaunchTemplateVersion.N. With no versions
  // given nothing is added, and EC2 then lists the template's versions in general.
  add_numbered(params, "LaunchTemplateVersion", list_arg(args, "Versions"));
  add_if_non_empty(params, "MaxResults", text_arg(args, "MaxResults"));
  add_if_non_empty(params, "NextToken", text_arg(args, "NextToken"));
  const XmlDocument answer = call("DescribeLaunchTemplateVersions", params);
  return {{"LaunchTemplateVersions", ec2_readers::launch_template_versions(answer.root())},
          {"NextToken", text(answer.root(), "nextToken")}};
}

// Both arguments are read while the parameter list is being built, ahead of the request. The
// answer is not read, so the result is an empty map.
Json StdEC2::modify_launch_template(const Json& args) const {
  call("ModifyLaunchTemplate",
       {{"LaunchTemplateId", required_arg(args, "LaunchTemplateId", "modify_launch_template")},
        {"SetDefaultVersion", required_arg(args, "DefaultVersion", "modify_launch_template")}});
  return Json::object();
}

// No argument is required here: with an empty map the request carries no LocationType, page size
// or token, and EC2 applies its own defaults.
Json StdEC2::describe_instance_type_offerings(const Json& args) const {
  QueryParams params;
  add_if_non_empty(params, "LocationType", text_arg(args, "LocationType"));
  append(params, ec2_params::filters(args, "describe_instance_type_offerings"));
  add_if_non_empty(params, "MaxResults", text_arg(args, "MaxResults"));
  add_if_non_empty(params, "NextToken", text_arg(args, "NextToken"));
  const XmlDocument answer = call("DescribeInstanceTypeOfferings", params);
  return {{"InstanceTypeOfferings", ec2_readers::instance_type_offerings(answer.root())},
          {"NextToken", text(answer.root(), "nextToken")}};
}

}  // namespace varnmoor
