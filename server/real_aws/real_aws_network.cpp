// The connection test and the target network: regions, VPCs, subnets,
// security groups and key pairs.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "real_aws/answer_fields.h"
#include "real_aws/real_aws.h"

namespace varnmoor {

namespace {

// Temporary (STS) credentials always have an access key ID with this prefix.
constexpr const char* TEMPORARY_KEY_PREFIX = "ASIA";

// One filter on the VPC id, as the describe calls take it.
Json vpc_filter(const std::string& vpc_id) {
  // Json::array keeps both lists as JSON arrays although each holds a single element: Filters is a
  // list of one object, and its Values a list of one id. An empty id would go out as a value to
  // match, so both callers test for it first.
  return {{"Filters", Json::array({{{"Name", "vpc-id"}, {"Values", Json::array({vpc_id})}}})}};
}

// The subnet's AvailableIpAddressCount as a count of addresses: 0 when
// missing, and a failure when it is no whole number or does not fit.
int free_addresses(const Json& subnet) {
  // The value may come as an unsigned, signed or floating number or as text. Each branch brings it
  // into number and sets read, and one check before the return decides. A bool, an array or an
  // object matches no branch and fails there, with read still false.
  constexpr const char* FIELD = "AvailableIpAddressCount";
  const auto found = subnet.is_object() ? subnet.find(FIELD) : subnet.end();
  if (!subnet.is_object() || found == subnet.end() || found->is_null()) return 0;
  const Json& value = *found;
  long long number = 0;
  bool read = false;
  if (value.is_number_unsigned()) {
    const auto whole = value.get<unsigned long long>();
    // A count above the int range becomes -1, which the check below refuses; the message prints
    // the JSON value itself, so the original number still shows.
    number = whole > static_cast<unsigned long long>(std::numeric_limits<int>::max()) ? -1 : static_cast<long long>(whole);
    read = true;
  } else if (value.is_number_integer()) {
    number = value.get<long long>();
    read = true;
  } else if (value.is_number_float()) {
    const double real = value.get<double>();
    // The range is tested before the cast because converting a double that does not fit the
    // integer type is undefined. The cast drops a fraction, so 250.0 and 250.9 both give 250;
    // 2147483648.0 is already refused.
    read = std::isfinite(real) && real > -1.0 && real < static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
    number = read ? static_cast<long long>(real) : -1;
  } else if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // from_chars stops at the first character it cannot use, so the test of end is what refuses
    // "12 free". An empty text gives an error code, while "-5" is read here and refused by the
    // range check.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    read = error == std::errc() && end == text.data() + text.size();
  }
  // This is a std::out_of_range, not an AWSError, and list_subnets calls the function outside
  // wrapped, so one bad count ends the whole listing with this message as it stands.
  if (!read || number < 0 || number > std::numeric_limits<int>::max()) {
    throw std::out_of_range("DescribeSubnets answered " + std::string(FIELD) + " " +
                            answer::quoted(value.dump()) + ", which is not a count of addresses");
  }
  return static_cast<int>(number);
}

// A rule as the operator reads it in a failure: a map literal in the rule's
// key order, texts in single quotes, numbers bare.
std::string rule_literal(const SecurityGroupRule& rule) {
  // The backslash is escaped as well as the quote, so the end of a text stays clear: it's becomes
  // 'it\'s'.
  const auto quote = [](const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
      if (c == '\\' || c == '\'') out += '\\';
      out += c;
    }
    return out + "'";
  };
  // Fields appear as the caller gave them, without the defaults of ingress_permission: a rule with
  // no protocol reads 'protocol': '' although tcp was sent.
  return "{'protocol': " + quote(rule.protocol) + ", 'from_port': " + std::to_string(rule.from_port) +
         ", 'to_port': " + std::to_string(rule.to_port) + ", 'cidr': " + quote(rule.cidr) +
         ", 'description': " + quote(rule.description) + "}";
}

// The one ingress permission a rule opens.
Json ingress_permission(const SecurityGroupRule& rule) {
  return {{"IpProtocol", rule.protocol.empty() ? "tcp" : rule.protocol},
          {"FromPort", rule.from_port},
          {"ToPort", rule.to_port},
          {"IpRanges", Json::array({{{"CidrIp", rule.cidr.empty() ? "0.0.0.0/0" : rule.cidr},
                                     {"Description", rule.description}}})}};
}

}  // namespace

// Runs from the cheapest check to the dearest: the form of the keys without a call, then STS for
// the identity behind them, then EC2. The first failure throws, so later steps can rely on the
// earlier ones.
AccountInfo RealAWS::test_connection() {
  const AwsKeys keys = current_keys();
  if (keys.access_key_id.empty() || keys.secret_access_key.empty()) {
    throw AWSError("AWS access key ID and secret access key are required", "MissingCredentials");
  }
  // With start position 0, rfind can match only at the beginning, which makes this a starts-with
  // test. Long-term keys without a token skip it.
  if (!keys.session_token.empty() && keys.access_key_id.rfind(TEMPORARY_KEY_PREFIX, 0) != 0) {
    throw AWSError(std::string("Session token supplied with a non-temporary access key. Temporary (STS) "
                               "credentials always have an access key ID beginning with '") +
                       TEMPORARY_KEY_PREFIX + "'; leave the session token empty for a long-term key.",
                   "InvalidClientTokenId");
  }
  // A failure to build a client is not one of the calls, so it is not wrapped.
  const auto identity_client = sts();
  const Json identity =
      wrapped("STS GetCallerIdentity failed: ", [&] { return identity_client->get_caller_identity(); });
  const auto regions_client = ec2();
  // The reply is dropped, as only success matters: GetCallerIdentity needs no permission, so it
  // cannot show that the identity may use EC2.
  wrapped("Credentials are valid but EC2 DescribeRegions was denied: ",
          [&] { return regions_client->describe_regions({{"AllRegions", false}}); });
  return AccountInfo{answer::text(identity, "Account"),
                     answer::text(identity, "Arn"),
                     answer::text(identity, "UserId"),
                     region_,
                     true,
                     "Live AWS identity verified via STS + EC2."};
}

// Here ec2() runs inside the lambda, so a failure to build the client passes through wrapped too,
// unlike in test_connection.
std::vector<std::string> RealAWS::list_regions() {
  const Json reply = wrapped("DescribeRegions failed: ", [&] { return ec2()->describe_regions({{"AllRegions", false}}); });
  std::vector<std::string> names;
  for (const Json& region : answer::items(reply, "Regions")) {
    names.push_back(answer::required_text(region, "RegionName", "DescribeRegions"));
  }
  // An answer without regions still gives the caller one choice, the region this object works in;
  // a failed call throws instead.
  if (names.empty()) return {region_};
  std::sort(names.begin(), names.end());  // byte order of UTF-8 is code-point order
  return names;
}

std::vector<VpcInfo> RealAWS::list_vpcs() {
  const Json reply = wrapped("DescribeVpcs failed: ", [&] { return ec2()->describe_vpcs(); });
  std::vector<VpcInfo> vpcs;
  for (const Json& vpc : answer::items(reply, "Vpcs")) {
    vpcs.push_back(VpcInfo{answer::required_text(vpc, "VpcId", "DescribeVpcs"), answer::text(vpc, "CidrBlock"),
                           answer::name_tag(vpc, "DescribeVpcs"), answer::truth(vpc, "IsDefault")});
  }
  return vpcs;
}

// An empty id gives an empty list without a call, whereas list_security_groups takes it as no
// filter.
std::vector<SubnetInfo> RealAWS::list_subnets(const std::string& vpc_id) {
  if (vpc_id.empty()) return {};
  const Json reply = wrapped("DescribeSubnets failed: ", [&] { return ec2()->describe_subnets(vpc_filter(vpc_id)); });
  std::vector<SubnetInfo> subnets;
  for (const Json& subnet : answer::items(reply, "Subnets")) {
    // The VPC id is the one asked for, not read from the reply; the filter makes them the same.
    subnets.push_back(SubnetInfo{answer::required_text(subnet, "SubnetId", "DescribeSubnets"), vpc_id,
                                 answer::text(subnet, "CidrBlock"), answer::text(subnet, "AvailabilityZone"),
                                 answer::name_tag(subnet, "DescribeSubnets"), free_addresses(subnet)});
  }
  return subnets;
}

std::vector<SecurityGroupInfo> RealAWS::list_security_groups(const std::string& vpc_id) {
  // Without a VPC id every group of the region is listed.
  const Json reply = wrapped("DescribeSecurityGroups failed: ", [&] {
    return ec2()->describe_security_groups(vpc_id.empty() ? Json::object() : vpc_filter(vpc_id));
  });
  std::vector<SecurityGroupInfo> groups;
  for (const Json& group : answer::items(reply, "SecurityGroups")) {
    // The VPC id is read from each group, since an unfiltered listing can mix groups of several
    // VPCs.
    groups.push_back(SecurityGroupInfo{answer::required_text(group, "GroupId", "DescribeSecurityGroups"),
                                       answer::text(group, "GroupName"), answer::text(group, "VpcId"),
                                       answer::text(group, "Description")});
  }
  return groups;
}

std::vector<KeyPairInfo> RealAWS::list_key_pairs() {
  const Json reply =
      wrapped("DescribeKeyPairs failed: ", [&] { return ec2()->describe_key_pairs({{"IncludePublicKey", false}}); });
  std::vector<KeyPairInfo> pairs;
  for (const Json& pair : answer::items(reply, "KeyPairs")) {
    pairs.push_back(KeyPairInfo{answer::required_text(pair, "KeyName", "DescribeKeyPairs"),
                                answer::text(pair, "KeyPairId")});
  }
  return pairs;
}

// Several calls, not one transaction: the group is created first, then each rule is added. After a
// failure partway, a retry with the same name and VPC meets the existing group, and EC2 refuses
// the duplicate.
SecurityGroupInfo RealAWS::create_security_group(const std::string& name, const std::string& description,
                                                 const std::string& vpc_id,
                                                 const std::vector<SecurityGroupRule>& rules) {
  // EC2 requires a description, so the name stands in for an empty one; the returned info carries
  // the text that was sent.
  const std::string shown_description = description.empty() ? name : description;
  const Json created = wrapped("CreateSecurityGroup failed: ", [&] {
    return ec2()->create_security_group({{"GroupName", name}, {"Description", shown_description}, {"VpcId", vpc_id}});
  });
  const std::string group_id = answer::required_id(created, "GroupId", "CreateSecurityGroup");
  // A failing rule ends the operation; the group and the rules before it stay.
  for (const SecurityGroupRule& rule : rules) {
    // One call per rule lets the failure name the exact rule. An empty list makes no call.
    wrapped("AuthorizeSecurityGroupIngress failed for " + rule_literal(rule) + ": ", [&] {
      return ec2()->authorize_security_group_ingress(
          {{"GroupId", group_id}, {"IpPermissions", Json::array({ingress_permission(rule)})}});
    });
  }
  return SecurityGroupInfo{group_id, name, vpc_id, shown_description};
}

// AWS hands out the private key only in this answer, so a caller that loses KeyMaterial has to
// create another pair.
std::map<std::string, std::string> RealAWS::create_key_pair(const std::string& name) {
  // The key material is handed to the caller only: never logged, never kept.
  const Json created = wrapped("CreateKeyPair failed: ", [&] {
    return ec2()->create_key_pair({{"KeyName", name}, {"TagSpecifications", Json::array()}});
  });
  const std::string key_name = answer::text(created, "KeyName");
  return {{"KeyPairId", answer::text(created, "KeyPairId")},
          {"KeyName", key_name.empty() ? name : key_name},
          {"KeyFingerprint", answer::text(created, "KeyFingerprint")},
          {"KeyMaterial", answer::text(created, "KeyMaterial")}};
}

}  // namespace varnmoor
