// What the pre-launch checks read from a live account: the subnets, security
// groups, instance-type offerings, key pairs and images a plan names, in one
// batched read of each kind (a few more only past the ids one filter takes),
// never one per server.
//
// Filters are used instead of id lists: EC2 refuses a whole id list for one id
// it does not know, while a filter simply leaves it out, which is what the
// checks want to learn.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "real_aws/answer_fields.h"
#include "real_aws/real_aws.h"

namespace varnmoor {

namespace {

// EC2 takes up to 200 values in one filter.
constexpr std::size_t FILTER_VALUES_MAX = 200;
constexpr int OFFERINGS_PAGE_SIZE = 1000;
// Offerings of a few types in a few zones fit one page; a peer that keeps
// naming a next page is cut off here.
constexpr int MAX_OFFERING_PAGES = 100;

// The values in chunks one filter takes.
std::vector<Json> chunks(const std::set<std::string>& values) {
  std::vector<Json> out;
  for (const auto& value : values) {
    if (out.empty() || out.back().size() == FILTER_VALUES_MAX) out.push_back(Json::array());
    out.back().push_back(value);
  }
  return out;
}

Json filter(const char* name, const Json& values) {
  return Json::array({{{"Name", name}, {"Values", values}}});
}

int address_count(const Json& subnet) {
  const Json& count = answer::field(subnet, "AvailableIpAddressCount");
  if (!count.is_number_integer()) return 0;
  const long long value = count.get<long long>();
  return static_cast<int>(std::clamp<long long>(value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<LaunchResources> RealAWS::describe_launch_resources(const LaunchResourceQuery& query) {
  LaunchResources found;
  for (const Json& ids : chunks(query.subnet_ids)) {
    const Json reply = wrapped("DescribeSubnets failed: ", [&] {
      return ec2()->describe_subnets({{"Filters", filter("subnet-id", ids)}});
    });
    for (const Json& subnet : answer::items(reply, "Subnets")) {
      SubnetInfo info{answer::required_text(subnet, "SubnetId", "DescribeSubnets"), answer::text(subnet, "VpcId"),
                      answer::text(subnet, "CidrBlock"), answer::text(subnet, "AvailabilityZone"),
                      answer::name_tag(subnet, "DescribeSubnets"), address_count(subnet)};
      found.subnets.insert_or_assign(info.subnet_id, std::move(info));
    }
  }
  for (const Json& ids : chunks(query.security_group_ids)) {
    const Json reply = wrapped("DescribeSecurityGroups failed: ", [&] {
      return ec2()->describe_security_groups({{"Filters", filter("group-id", ids)}});
    });
    for (const Json& group : answer::items(reply, "SecurityGroups")) {
      SecurityGroupInfo info{answer::required_text(group, "GroupId", "DescribeSecurityGroups"),
                             answer::text(group, "GroupName"), answer::text(group, "VpcId"),
                             answer::text(group, "Description")};
      found.security_groups.insert_or_assign(info.group_id, std::move(info));
    }
  }
  std::set<std::string> zones;
  for (const auto& [id, subnet] : found.subnets) {
    if (!subnet.az.empty()) zones.insert(subnet.az);
  }
  if (!zones.empty() && !query.instance_types.empty()) {
    const Json zone_values(zones);
    for (const Json& types : chunks(query.instance_types)) {
      std::string next;
      for (int pages = 0; pages < MAX_OFFERING_PAGES; ++pages) {
        Json args = {{"LocationType", "availability-zone"},
                     {"Filters", Json::array({{{"Name", "location"}, {"Values", zone_values}},
                                              {{"Name", "instance-type"}, {"Values", types}}})},
                     {"MaxResults", OFFERINGS_PAGE_SIZE}};
        if (!next.empty()) args["NextToken"] = next;
        const Json reply = wrapped("DescribeInstanceTypeOfferings failed: ",
                                   [&] { return ec2()->describe_instance_type_offerings(args); });
        for (const Json& offering : answer::items(reply, "InstanceTypeOfferings")) {
          found.offerings.emplace(answer::text(offering, "Location"), answer::text(offering, "InstanceType"));
        }
        next = answer::text(reply, "NextToken");
        if (next.empty()) break;
      }
    }
  }
  if (!query.key_names.empty()) {
    for (const KeyPairInfo& pair : list_key_pairs()) found.key_names.insert(pair.name);
  }
  for (const Json& ids : chunks(query.image_ids)) {
    const Json reply = wrapped("DescribeImages failed: ", [&] {
      return ec2()->describe_images({{"Filters", filter("image-id", ids)}});
    });
    for (const Json& image : answer::items(reply, "Images")) found.image_ids.insert(answer::text(image, "ImageId"));
  }
  return found;
}

}  // namespace varnmoor
