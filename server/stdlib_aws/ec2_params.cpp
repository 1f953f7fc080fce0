/*
 * Builds the flat list of name and value pairs for EC2 requests from JSON arguments. The public
 * functions read their arguments through the json_args helpers and append pairs in a fixed order,
 * turning list positions into numbers inside the names. An absent optional value may be left out,
 * replaced by a default or sent empty, depending on the parameter, so the choice of helper on a
 * line is part of the request's meaning. No state is kept between calls.
 */
#include "stdlib_aws/ec2_params.h"

#include "stdlib_aws/json_args.h"

namespace varnmoor::ec2_params {

using wire::list_arg;
using wire::map_arg;
using wire::param_text;
using wire::required_arg;
using wire::text_arg;

namespace {

// "{prefix}.{n}" = each member of the sequence, numbered from 1.
void add_numbered(QueryParams& out, const std::string& prefix, const Json& values) {
  // The increment comes before use, so two group ids under "SecurityGroupId" become
  // SecurityGroupId.1 and SecurityGroupId.2. An empty list adds nothing.
  std::size_t n = 0;
  for (const Json& value : values) out.emplace_back(prefix + "." + std::to_string(++n), param_text(value));
}

// The argument as text, `fallback` also when it is given but empty.
std::string text_or(const Json& map, const std::string& key, const std::string& fallback) {
  const std::string value = text_arg(map, key);
  return value.empty() ? fallback : value;
}

// Keeps an optional parameter out of the request altogether instead of sending it with an empty
// value.
void add_if_non_empty(QueryParams& out, const std::string& name, const std::string& value) {
  if (!value.empty()) out.emplace_back(name, value);
}

}  // namespace

// Value numbers start again at 1 for each filter: two filters with two and one values give
// Filter.1.Value.1, Filter.1.Value.2 and Filter.2.Value.1. A filter without values still sends its
// Name. The operation name goes into the context handed to required_arg.
QueryParams filters(const Json& args, const std::string& operation, const std::string& filter_prefix) {
  QueryParams out;
  std::size_t n = 0;
  for (const Json& filter : list_arg(args, "Filters")) {
    const std::string prefix = filter_prefix + "." + std::to_string(++n);
    out.emplace_back(prefix + ".Name", required_arg(filter, "Name", operation + " filter"));
    add_numbered(out, prefix + ".Value", list_arg(filter, "Values"));
  }
  return out;
}

QueryParams create_security_group(const Json& args) {
  const std::string name = text_arg(args, "GroupName");
  // EC2 insists on a group description, so the group's name stands in when none is given.
  const std::string description = text_arg(args, "Description");
  return {{"GroupName", name},
          {"GroupDescription", description.empty() ? name : description},
          {"VpcId", text_arg(args, "VpcId")}};
}

QueryParams authorize_security_group_ingress(const Json& args) {
  QueryParams out{{"GroupId", text_arg(args, "GroupId")}};
  std::size_t n = 0;
  for (const Json& permission : list_arg(args, "IpPermissions")) {
    const std::string prefix = "IpPermissions." + std::to_string(++n);
    out.emplace_back(prefix + ".IpProtocol", text_arg(permission, "IpProtocol", "tcp"));
    out.emplace_back(prefix + ".FromPort", text_arg(permission, "FromPort", "0"));
    out.emplace_back(prefix + ".ToPort", text_arg(permission, "ToPort", "65535"));
    // Ranges are counted within their permission: the first range of the second permission is
    // IpPermissions.2.IpRanges.1. A permission without ranges sends its protocol and ports alone.
    std::size_t m = 0;
    for (const Json& range : list_arg(permission, "IpRanges")) {
      const std::string range_prefix = prefix + ".IpRanges." + std::to_string(++m);
      out.emplace_back(range_prefix + ".CidrIp", text_arg(range, "CidrIp", "0.0.0.0/0"));
      add_if_non_empty(out, range_prefix + ".Description", text_arg(range, "Description"));
    }
  }
  return out;
}

QueryParams create_key_pair(const Json& args) { return {{"KeyName", text_arg(args, "KeyName")}}; }

QueryParams run_instances(const Json& args) {
  const std::string operation = "run_instances";
  // Image and type have no default and must be given; with both counts left out the request asks
  // for exactly one instance.
  QueryParams out{{"ImageId", required_arg(args, "ImageId", operation)},
                  {"InstanceType", required_arg(args, "InstanceType", operation)},
                  {"MinCount", text_arg(args, "MinCount", "1")},
                  {"MaxCount", text_arg(args, "MaxCount", "1")}};
  add_if_non_empty(out, "SubnetId", text_arg(args, "SubnetId"));
  add_numbered(out, "SecurityGroupId", list_arg(args, "SecurityGroupIds"));
  add_if_non_empty(out, "KeyName", text_arg(args, "KeyName"));
  // The idempotency token: EC2 launches once per token, so the call may be retried.
  add_if_non_empty(out, "ClientToken", text_arg(args, "ClientToken"));
  std::size_t n = 0;
  for (const Json& mapping : list_arg(args, "BlockDeviceMappings")) {
    // The parameter name is singular although the argument is plural: the second mapping's size
    // goes out as BlockDeviceMapping.2.Ebs.VolumeSize.
    const std::string prefix = "BlockDeviceMapping." + std::to_string(++n);
    out.emplace_back(prefix + ".DeviceName", required_arg(mapping, "DeviceName", operation + " block-device mapping"));
    const Json ebs = map_arg(mapping, "Ebs");
    out.emplace_back(prefix + ".Ebs.VolumeSize", required_arg(ebs, "VolumeSize", operation + " block-device mapping Ebs"));
    out.emplace_back(prefix + ".Ebs.VolumeType", text_or(ebs, "VolumeType", "gp3"));
    // Launched volumes never outlive their instance, whatever the mapping asks.
    out.emplace_back(prefix + ".Ebs.DeleteOnTermination", "true");
  }
  // The counter is shared with the mappings above; without this reset, two mappings would make the
  // first tag specification number 3.
  n = 0;
  for (const Json& specification : list_arg(args, "TagSpecifications")) {
    const std::string prefix = "TagSpecification." + std::to_string(++n);
    // A specification that names no resource type tags the instance. Tags are numbered within
    // their specification, as in TagSpecification.2.Tag.1.Key.
    out.emplace_back(prefix + ".ResourceType", text_or(specification, "ResourceType", "instance"));
    std::size_t m = 0;
    for (const Json& tag : list_arg(specification, "Tags")) {
      const std::string tag_prefix = prefix + ".Tag." + std::to_string(++m);
      out.emplace_back(tag_prefix + ".Key", required_arg(tag, "Key", operation + " tag"));
      out.emplace_back(tag_prefix + ".Value", required_arg(tag, "Value", operation + " tag"));
    }
  }
  return out;
}

// An empty list gives no parameters at all, so the request then names no instance.
QueryParams instance_ids(const Json& args) {
  QueryParams out;
  add_numbered(out, "InstanceId", list_arg(args, "InstanceIds"));
  return out;
}

QueryParams import_image(const Json& args) {
  const std::string operation = "import_image";
  QueryParams out;
  // ClientToken: EC2 starts one import per token, so the call may be retried.
  for (const char* name : {"Description", "Platform", "Architecture", "RoleName", "ClientToken"}) {
    add_if_non_empty(out, name, text_arg(args, name));
  }
  std::size_t n = 0;
  for (const Json& container : list_arg(args, "DiskContainers")) {
    const std::string prefix = "DiskContainer." + std::to_string(++n);
    // Description is sent even when empty, while an empty Format becomes OVA. The bucket and key
    // are required for each container, so one incomplete container stops the whole request.
    out.emplace_back(prefix + ".Description", text_arg(container, "Description"));
    out.emplace_back(prefix + ".Format", text_or(container, "Format", "OVA"));
    const Json bucket = map_arg(container, "UserBucket");
    out.emplace_back(prefix + ".UserBucket.S3Bucket", required_arg(bucket, "S3Bucket", operation + " UserBucket"));
    out.emplace_back(prefix + ".UserBucket.S3Key", required_arg(bucket, "S3Key", operation + " UserBucket"));
  }
  return out;
}

QueryParams import_task_ids(const Json& args) {
  QueryParams out;
  add_numbered(out, "ImportTaskId", list_arg(args, "ImportTaskIds"));
  return out;
}

// The shared shape of a listing request: ids first, then filters, then paging. The first page has
// no NextToken, so the parameter is left out; for a later page the caller passes the token from
// the previous answer along with the same arguments.
QueryParams paged_listing(const Json& args, const std::string& operation, const std::string& ids_arg,
                          const std::string& ids_prefix, const std::string& filter_prefix) {
  QueryParams out;
  add_numbered(out, ids_prefix, list_arg(args, ids_arg));
  // The temporary list lives until the loop ends, so its pairs can be moved out instead of copied.
  for (auto& param : filters(args, operation, filter_prefix)) out.push_back(std::move(param));
  add_if_non_empty(out, "MaxResults", text_arg(args, "MaxResults"));
  add_if_non_empty(out, "NextToken", text_arg(args, "NextToken"));
  return out;
}

QueryParams describe_images(const Json& args) {
  // Takes the default "Filter" prefix; one image id and one filter with one value give ImageId.1,
  // Filter.1.Name and Filter.1.Value.1, with the owners after them.
  QueryParams out = paged_listing(args, "describe_images", "ImageIds", "ImageId");
  add_numbered(out, "Owner", list_arg(args, "Owners"));
  return out;
}

}  // namespace varnmoor::ec2_params
