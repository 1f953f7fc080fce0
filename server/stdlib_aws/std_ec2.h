// The EC2 operations the live backend needs, over the Query protocol, under the
// AWS SDK's operation names. Arguments are a JSON map of the SDK's named
// arguments (unknown ones are accepted and not sent); results are maps with the
// SDK's field names. Each operation is one request; continuation tokens are
// not followed: a listing's answer carries "NextToken" (empty on the last
// page), which the caller sends back for the next page.
#pragma once

#include "stdlib_aws/query_client.h"
#include "util/json.h"

namespace varnmoor {

class StdEC2 : public QueryClient {
 public:
  static constexpr const char* VERSION = "2016-11-15";

  StdEC2(Credentials credentials, TransportOptions options);
  // Only an endpoint URL: one attempt per call, the system's trust store.
  explicit StdEC2(Credentials credentials, std::optional<std::string> endpoint_url = std::nullopt);

  Json describe_regions(const Json& args = Json::object()) const;           // {"Regions": [...]}
  Json describe_vpcs(const Json& args = Json::object()) const;              // {"Vpcs": [...]}
  Json describe_subnets(const Json& args = Json::object()) const;           // Filters -> {"Subnets"}
  Json describe_security_groups(const Json& args = Json::object()) const;   // Filters -> {"SecurityGroups"}
  Json describe_key_pairs(const Json& args = Json::object()) const;         // {"KeyPairs": [...]}
  Json create_security_group(const Json& args) const;                       // {"GroupId"}
  Json authorize_security_group_ingress(const Json& args) const;            // {"Return": true}
  // {"KeyPairId", "KeyName", "KeyFingerprint", "KeyMaterial"}; the key material
  // is the new private key, handed over and not kept.
  Json create_key_pair(const Json& args) const;
  Json run_instances(const Json& args) const;                               // {"Instances": [...]}
  // InstanceIds, Filters, MaxResults, NextToken -> {"Reservations": [...], "NextToken"}
  Json describe_instances(const Json& args) const;
  Json terminate_instances(const Json& args) const;                         // {}
  Json import_image(const Json& args) const;                                // {"ImportTaskId"}
  // ImportTaskIds, Filters (task-state), MaxResults, NextToken -> {"ImportImageTasks": [...], "NextToken"}
  Json describe_import_image_tasks(const Json& args) const;
  // Owners, ImageIds, Filters -> {"Images": [...]}
  Json describe_images(const Json& args) const;

  // Launch templates (std_ec2_launch.cpp). LaunchTemplateId, SourceVersion,
  // VersionDescription, ClientToken, LaunchTemplateData {InstanceType, KeyName,
  // NetworkInterfaces [{DeviceIndex, SubnetId, Groups, AssociatePublicIpAddress}]}
  // -> {"LaunchTemplateVersion": {...}}
  Json create_launch_template_version(const Json& args) const;
  // LaunchTemplateId, Versions, MaxResults, NextToken -> {"LaunchTemplateVersions": [...], "NextToken"};
  // each {"VersionNumber", "VersionDescription", "DefaultVersion", "LaunchTemplateData" {"InstanceType",
  // "KeyName", "NetworkInterfaces" [{"DeviceIndex", "SubnetId", "Groups"}]}}
  Json describe_launch_template_versions(const Json& args) const;
  // LaunchTemplateId, DefaultVersion (sent as SetDefaultVersion) -> {}
  Json modify_launch_template(const Json& args) const;
  // LocationType, Filters, MaxResults, NextToken -> {"InstanceTypeOfferings": [{"InstanceType", "Location"}], "NextToken"}
  Json describe_instance_type_offerings(const Json& args) const;
  // InstanceIds, IncludeAllInstances, NextToken -> {"InstanceStatuses": [...], "NextToken"}
  Json describe_instance_status(const Json& args) const;
};

}  // namespace varnmoor
