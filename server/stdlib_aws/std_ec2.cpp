/*
 * Maps the SDK's EC2 operation names onto Query protocol calls. An operation turns its JSON
 * arguments into parameters through ec2_params, passes them to the inherited call, and has
 * ec2_readers or wire::text turn the XML answer into a map with the SDK's field names. The paged
 * listings add the answer's continuation token, so fetching further pages is left to the caller.
 * No operation keeps state in the client between calls.
 */
#include "stdlib_aws/std_ec2.h"

#include "stdlib_aws/ec2_params.h"
#include "stdlib_aws/ec2_readers.h"

namespace varnmoor {

StdEC2::StdEC2(Credentials credentials, TransportOptions options)
    : QueryClient(std::move(credentials), "ec2", VERSION, std::move(options)) {}

StdEC2::StdEC2(Credentials credentials, std::optional<std::string> endpoint_url)
    : QueryClient(std::move(credentials), "ec2", VERSION, std::move(endpoint_url)) {}

Json StdEC2::describe_regions(const Json&) const {
  // The document returned by call is a temporary that lives until the end of the full expression,
  // so its root can be read here; keeping the root in a variable beyond this statement would leave
  // it dangling.
  return {{"Regions", ec2_readers::regions(call("DescribeRegions").root())}};
}

Json StdEC2::describe_vpcs(const Json&) const { return {{"Vpcs", ec2_readers::vpcs(call("DescribeVpcs").root())}}; }

Json StdEC2::describe_subnets(const Json& args) const {
  const QueryParams params = ec2_params::filters(args, "describe_subnets");
  return {{"Subnets", ec2_readers::subnets(call("DescribeSubnets", params).root())}};
}

Json StdEC2::describe_security_groups(const Json& args) const {
  const QueryParams params = ec2_params::filters(args, "describe_security_groups");
  return {{"SecurityGroups", ec2_readers::security_groups(call("DescribeSecurityGroups", params).root())}};
}

Json StdEC2::describe_key_pairs(const Json&) const {
  return {{"KeyPairs", ec2_readers::key_pairs(call("DescribeKeyPairs").root())}};
}

Json StdEC2::create_security_group(const Json& args) const {
  const XmlDocument answer = call("CreateSecurityGroup", ec2_params::create_security_group(args));
  return {{"GroupId", wire::text(answer.root(), "groupId")}};
}

// The answer's body is not read: the result is a fixed true, given whenever call returns without
// throwing.
Json StdEC2::authorize_security_group_ingress(const Json& args) const {
  call("AuthorizeSecurityGroupIngress", ec2_params::authorize_security_group_ingress(args));
  return {{"Return", true}};
}

Json StdEC2::create_key_pair(const Json& args) const {
  return ec2_readers::created_key_pair(call("CreateKeyPair", ec2_params::create_key_pair(args)).root());
}

Json StdEC2::run_instances(const Json& args) const {
  const QueryParams params = ec2_params::run_instances(args);
  return {{"Instances", ec2_readers::launched_instances(call("RunInstances", params).root())}};
}

// The answer is held in a variable because two things are read from it, the reservations and the
// token for the next page.
Json StdEC2::describe_instances(const Json& args) const {
  const QueryParams params = ec2_params::paged_listing(args, "describe_instances", "InstanceIds", "InstanceId");
  const XmlDocument answer = call("DescribeInstances", params);
  return {{"Reservations", ec2_readers::reservations(answer.root())},
          {"NextToken", wire::text(answer.root(), "nextToken")}};
}

// The answer, which lists state changes, is dropped. Termination goes on after this returns, so a
// caller that needs the final state has to ask describe_instances.
Json StdEC2::terminate_instances(const Json& args) const {
  call("TerminateInstances", ec2_params::instance_ids(args));
  return Json::object();
}

// The import runs on in EC2 after this returns; the task id is what describe_import_image_tasks
// takes in ImportTaskIds to follow it.
Json StdEC2::import_image(const Json& args) const {
  const XmlDocument answer = call("ImportImage", ec2_params::import_image(args));
  return {{"ImportTaskId", wire::text(answer.root(), "importTaskId")}};
}

Json StdEC2::describe_import_image_tasks(const Json& args) const {
  // Names "Filters" explicitly, unlike the other listings, because EC2 calls this operation's
  // parameter Filters.N where DescribeInstances has Filter.N.
  const QueryParams params =
      ec2_params::paged_listing(args, "describe_import_image_tasks", "ImportTaskIds", "ImportTaskId", "Filters");
  const XmlDocument answer = call("DescribeImportImageTasks", params);
  return {{"ImportImageTasks", ec2_readers::import_image_tasks(answer.root())},
          {"NextToken", wire::text(answer.root(), "nextToken")}};
}

Json StdEC2::describe_images(const Json& args) const {
  return {{"Images", ec2_readers::images(call("DescribeImages", ec2_params::describe_images(args)).root())}};
}

Json StdEC2::describe_instance_status(const Json& args) const {
  QueryParams params = ec2_params::paged_listing(args, "describe_instance_status", "InstanceIds", "InstanceId");
  // Sent only when true. Without it EC2 reports only running instances, so a stopped one is
  // missing from the answer rather than shown as stopped.
  if (args.value("IncludeAllInstances", false)) params.emplace_back("IncludeAllInstances", "true");
  const XmlDocument answer = call("DescribeInstanceStatus", params);
  return {{"InstanceStatuses", ec2_readers::instance_statuses(answer.root())},
          {"NextToken", wire::text(answer.root(), "nextToken")}};
}

}  // namespace varnmoor
