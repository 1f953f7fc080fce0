// The connection test and the target network of the live backend, against the
// loopback AWS endpoint: what is sent, what is read back, and every refusal.
#include <gtest/gtest.h>

#include "real_aws/real_aws.h"
#include "live_backend_fixture.h"

namespace varnmoor {
namespace {

using testing::failure_of;
using testing::LoopbackEndpoint;
using testing::message_and_code;
using Failure = std::pair<std::string, std::string>;

constexpr const char* MAIN_VPC = "vpc-0a1b2c3d4e5f60001";
constexpr const char* DENIED = "You are not authorized to perform this operation.";

class LiveNetwork : public testing::LiveBackendTest {};

TEST_F(LiveNetwork, ConnectionTestVerifiesIdentityThenEC2) {
  const AccountInfo account = backend()->test_connection();
  EXPECT_EQ(account.account_id, "123456789012");
  EXPECT_EQ(account.arn, "arn:aws:iam::123456789012:user/migration-operator");
  EXPECT_FALSE(account.user_id.empty());
  EXPECT_EQ(account.region, "us-east-1");
  EXPECT_TRUE(account.identity_ok);
  EXPECT_EQ(account.detail, "Live AWS identity verified via STS + EC2.");
  const Json sent = endpoint().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["operation"], "GetCallerIdentity");
  EXPECT_EQ(sent[1]["operation"], "DescribeRegions");

  // Temporary credentials carry a session token.
  Credentials temporary = LoopbackEndpoint::credentials();
  temporary.access_key_id = "ASIALOOPBACKTEMPORARY";
  temporary.secret_access_key = "loopback-temporary-secret";
  temporary.session_token = "FwoGZXIvYXdzEJr//////////wEaDEXAMPLE";
  EXPECT_TRUE(backend(temporary)->test_connection().identity_ok);
}

TEST_F(LiveNetwork, ConnectionTestRefusals) {
  const std::string invalid_token = "The security token included in the request is invalid.";
  struct Case {
    std::string name;
    std::function<void(Credentials&)> credentials;
    std::function<void()> inject;
    Failure expected;  // message, or its beginning when `prefix_only`
    bool prefix_only;
    std::size_t requests;
  };
  const std::string temporary_sentence =
      "Session token supplied with a non-temporary access key. Temporary (STS) credentials always have an access key "
      "ID beginning with 'ASIA'";
  const Case cases[] = {
      {"empty secret", [](Credentials& c) { c.secret_access_key.clear(); }, {},
       {"AWS access key ID and secret access key are required", "MissingCredentials"}, false, 0},
      {"empty key id", [](Credentials& c) { c.access_key_id.clear(); }, {},
       {"AWS access key ID and secret access key are required", "MissingCredentials"}, false, 0},
      {"session token with a long-term key", [](Credentials& c) { c.session_token = "token"; }, {},
       {temporary_sentence, "InvalidClientTokenId"}, true, 0},
      {"identity refused by the service", [](Credentials&) {},
       [&] { endpoint().fail_next("GetCallerIdentity", 403, "InvalidClientTokenId", invalid_token); },
       {"STS GetCallerIdentity failed: " + refusal("sts", "GetCallerIdentity", 403, "InvalidClientTokenId", invalid_token),
        "InvalidClientTokenId"},
       false, 1},
      {"wrong secret", [](Credentials& c) { c.secret_access_key = "not-the-secret"; }, {},
       {"STS GetCallerIdentity failed: sts.GetCallerIdentity failed (HTTP 403): SignatureDoesNotMatch - ",
        "SignatureDoesNotMatch"},
       true, 1},
      {"regions denied", [](Credentials&) {},
       [&] { endpoint().fail_next("DescribeRegions", 403, "UnauthorizedOperation", DENIED); },
       {"Credentials are valid but EC2 DescribeRegions was denied: " +
            refusal("ec2", "DescribeRegions", 403, "UnauthorizedOperation", DENIED),
        "UnauthorizedOperation"},
       false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endpoint().control("reset", Json::object());
    Credentials credentials = LoopbackEndpoint::credentials();
    c.credentials(credentials);
    if (c.inject) c.inject();
    auto aws = backend(credentials);
    const AWSError failure = failure_of([&] { aws->test_connection(); });
    EXPECT_EQ(failure.code(), c.expected.second);
    if (c.prefix_only) {
      EXPECT_EQ(std::string(failure.what()).rfind(c.expected.first, 0), 0u) << failure.what();
    } else {
      EXPECT_EQ(std::string(failure.what()), c.expected.first);
    }
    EXPECT_EQ(request_count(), c.requests);
  }
}

TEST_F(LiveNetwork, RegionsAreSortedByCodePointWithTheBackendRegionWhenNoneAreListed) {
  auto aws = backend();
  EXPECT_EQ(aws->list_regions(),
            (std::vector<std::string>{"eu-central-1", "eu-west-1", "us-east-1", "us-east-2", "us-west-2"}));

  const auto regions = [](std::vector<std::string> names) {
    std::string items;
    for (const std::string& name : names) items += "<item><regionName>" + name + "</regionName></item>";
    return "<regionInfo>" + items + "</regionInfo>";
  };
  answer_next("DescribeRegions", regions({"us-west-2", "ap-south-1", "Zz-test-1", "eu-west-1"}));
  EXPECT_EQ(aws->list_regions(), (std::vector<std::string>{"Zz-test-1", "ap-south-1", "eu-west-1", "us-west-2"}));

  Credentials frankfurt = LoopbackEndpoint::credentials();
  frankfurt.region = "eu-central-1";
  answer_next("DescribeRegions", regions({}));
  EXPECT_EQ(backend(frankfurt)->list_regions(), (std::vector<std::string>{"eu-central-1"}));
}

TEST_F(LiveNetwork, VpcsWithNameTagAndDefaultFlag) {
  auto aws = backend();
  EXPECT_EQ(aws->list_vpcs(), (std::vector<VpcInfo>{{MAIN_VPC, "10.0.0.0/16", "main", true},
                                                    {"vpc-0a1b2c3d4e5f60002", "172.31.0.0/16", "", false}}));
  EXPECT_EQ(form(endpoint().last_request()),
            (std::map<std::string, std::string>{{"Action", "DescribeVpcs"}, {"Version", "2016-11-15"}}));

  // The first tag keyed exactly "Name" names the VPC; a missing CIDR is empty.
  answer_next("DescribeVpcs",
              "<vpcSet><item><vpcId>vpc-1</vpcId><isDefault>false</isDefault><tagSet>"
              "<item><key>name</key><value>lower-case key</value></item>"
              "<item><key>Name</key><value>first</value></item>"
              "<item><key>Name</key><value>second</value></item></tagSet></item></vpcSet>");
  EXPECT_EQ(aws->list_vpcs(), (std::vector<VpcInfo>{{"vpc-1", "", "first", false}}));
}

TEST_F(LiveNetwork, SubnetsOfOneVpc) {
  auto aws = backend();
  EXPECT_EQ(aws->list_subnets(MAIN_VPC),
            (std::vector<SubnetInfo>{{"subnet-0000000000000a001", MAIN_VPC, "10.0.1.0/24", "us-east-1a", "app-a", 251},
                                     {"subnet-0000000000000a002", MAIN_VPC, "10.0.2.0/24", "us-east-1b", "", 250}}));
  const auto sent = form(endpoint().last_request());
  EXPECT_EQ(sent.at("Filter.1.Name"), "vpc-id");
  EXPECT_EQ(sent.at("Filter.1.Value.1"), MAIN_VPC);

  // No VPC: nothing listed, nothing sent.
  const std::size_t before = request_count();
  EXPECT_TRUE(aws->list_subnets("").empty());
  EXPECT_EQ(request_count(), before);
}

TEST_F(LiveNetwork, SubnetAnswersAreReadWithTheRequestedVpcAndCheckedCounts) {
  auto aws = backend();
  struct Case {
    std::string count_element;  // the availableIpAddressCount element, or none
    int free_ips;               // -1: the listing fails
  };
  const Case cases[] = {
      {"", 0},
      {"<availableIpAddressCount>4091</availableIpAddressCount>", 4091},
      {"<availableIpAddressCount>2147483647</availableIpAddressCount>", 2147483647},
      {"<availableIpAddressCount>2147483648</availableIpAddressCount>", -1},
      {"<availableIpAddressCount>-3</availableIpAddressCount>", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count_element);
    // The answer names another VPC: the subnet is listed under the one asked for.
    answer_next("DescribeSubnets", "<subnetSet><item><subnetId>subnet-1</subnetId><vpcId>vpc-other</vpcId>" +
                                       c.count_element + "</item></subnetSet>");
    if (c.free_ips < 0) {
      EXPECT_THROW(aws->list_subnets(MAIN_VPC), std::out_of_range);
    } else {
      EXPECT_EQ(aws->list_subnets(MAIN_VPC), (std::vector<SubnetInfo>{{"subnet-1", MAIN_VPC, "", "", "", c.free_ips}}));
    }
  }
}

TEST_F(LiveNetwork, SecurityGroupsOfOneVpcOrOfTheWholeRegion) {
  auto aws = backend();
  const std::vector<SecurityGroupInfo> main_groups{
      {"sg-00000000000000001", "default", MAIN_VPC, "default VPC security group"},
      {"sg-00000000000000002", "web", MAIN_VPC, "web servers"}};
  EXPECT_EQ(aws->list_security_groups(MAIN_VPC), main_groups);
  EXPECT_EQ(form(endpoint().last_request()).at("Filter.1.Value.1"), MAIN_VPC);

  const auto all = aws->list_security_groups("");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].vpc_id, "vpc-0a1b2c3d4e5f60002");
  EXPECT_EQ(form(endpoint().last_request()),
            (std::map<std::string, std::string>{{"Action", "DescribeSecurityGroups"}, {"Version", "2016-11-15"}}));
}

TEST_F(LiveNetwork, KeyPairs) {
  EXPECT_EQ(backend()->list_key_pairs(), (std::vector<KeyPairInfo>{{"ops", "key-00000000000000001"}}));
  answer_next("DescribeKeyPairs", "<keySet><item><keyName>no-id</keyName></item></keySet>");
  EXPECT_EQ(backend()->list_key_pairs(), (std::vector<KeyPairInfo>{{"no-id", ""}}));
}

TEST_F(LiveNetwork, ListingRefusalsCarryTheOperationPrefixAndTheServiceCode) {
  auto aws = backend();
  struct Case {
    std::string operation;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"DescribeRegions", [&] { aws->list_regions(); }},
      {"DescribeVpcs", [&] { aws->list_vpcs(); }},
      {"DescribeSubnets", [&] { aws->list_subnets(MAIN_VPC); }},
      {"DescribeSecurityGroups", [&] { aws->list_security_groups(""); }},
      {"DescribeKeyPairs", [&] { aws->list_key_pairs(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    endpoint().fail_next(c.operation, 403, "UnauthorizedOperation", DENIED);
    EXPECT_EQ(message_and_code(failure_of(c.call)),
              Failure(c.operation + " failed: " + refusal("ec2", c.operation, 403, "UnauthorizedOperation", DENIED),
                      "UnauthorizedOperation"));
  }

  // A network failure is wrapped the same way and keeps the transport's code.
  RealAWSOptions options;
  options.transport.endpoint_url = "http://127.0.0.1:1";
  RealAWS unreachable(LoopbackEndpoint::credentials(), options);
  const AWSError failure = failure_of([&] { unreachable.list_vpcs(); });
  EXPECT_EQ(std::string(failure.what()).rfind("DescribeVpcs failed: network error calling ec2 ", 0), 0u) << failure.what();
  EXPECT_EQ(failure.code(), "NetworkError");
}

TEST_F(LiveNetwork, SecurityGroupWithRules) {
  auto aws = backend();
  SecurityGroupRule ssh{"tcp", 22, 22, "10.0.0.0/8", "migrated 22"};
  SecurityGroupRule defaults;  // no protocol or CIDR given
  defaults.protocol.clear();
  defaults.from_port = 3389;
  defaults.to_port = 3390;
  const SecurityGroupInfo group = aws->create_security_group("app-sg", "", MAIN_VPC, {ssh, defaults});
  EXPECT_EQ(group.name, "app-sg");
  EXPECT_EQ(group.vpc_id, MAIN_VPC);
  EXPECT_EQ(group.description, "app-sg");  // the name stands in for an empty description
  EXPECT_EQ(group.group_id.rfind("sg-", 0), 0u);

  const auto created = form(requests_of("CreateSecurityGroup").at(0));
  EXPECT_EQ(created.at("GroupName"), "app-sg");
  EXPECT_EQ(created.at("GroupDescription"), "app-sg");
  EXPECT_EQ(created.at("VpcId"), MAIN_VPC);

  const auto authorized = requests_of("AuthorizeSecurityGroupIngress");
  ASSERT_EQ(authorized.size(), 2u);
  const std::map<std::string, std::string> expected[] = {
      {{"Action", "AuthorizeSecurityGroupIngress"}, {"Version", "2016-11-15"}, {"GroupId", group.group_id},
       {"IpPermissions.1.IpProtocol", "tcp"}, {"IpPermissions.1.FromPort", "22"}, {"IpPermissions.1.ToPort", "22"},
       {"IpPermissions.1.IpRanges.1.CidrIp", "10.0.0.0/8"}, {"IpPermissions.1.IpRanges.1.Description", "migrated 22"}},
      {{"Action", "AuthorizeSecurityGroupIngress"}, {"Version", "2016-11-15"}, {"GroupId", group.group_id},
       {"IpPermissions.1.IpProtocol", "tcp"}, {"IpPermissions.1.FromPort", "3389"}, {"IpPermissions.1.ToPort", "3390"},
       {"IpPermissions.1.IpRanges.1.CidrIp", "0.0.0.0/0"}},
  };
  EXPECT_EQ(form(authorized[0]), expected[0]);
  EXPECT_EQ(form(authorized[1]), expected[1]);

  // A given description is kept.
  EXPECT_EQ(aws->create_security_group("db-sg", "database tier", MAIN_VPC, {}).description, "database tier");
  EXPECT_EQ(form(requests_of("CreateSecurityGroup").at(1)).at("GroupDescription"), "database tier");
}

TEST_F(LiveNetwork, SecurityGroupRefusals) {
  auto aws = backend();
  // The group exists already: nothing is authorised.
  EXPECT_EQ(message_and_code(failure_of([&] { aws->create_security_group("web", "x", MAIN_VPC, {{"tcp", 80, 80}}); })),
            Failure("CreateSecurityGroup failed: " +
                        refusal("ec2", "CreateSecurityGroup", 400, "InvalidGroup.Duplicate",
                                std::string("The security group 'web' already exists for VPC '") + MAIN_VPC + "'"),
                    "InvalidGroup.Duplicate"));
  EXPECT_TRUE(requests_of("AuthorizeSecurityGroupIngress").empty());

  // The second rule is refused: the operation ends there, the group and the
  // first rule stay in the account.
  endpoint().fail_next("AuthorizeSecurityGroupIngress", 400, "InvalidPermission.Malformed", "bad rule", 1);
  const std::vector<SecurityGroupRule> rules{{"tcp", 443, 443, "0.0.0.0/0", "migrated 443"},
                                             {"tcp", 22, 22, "10.0.0.0/8", "migrated 22"},
                                             {"udp", 53, 53, "", "o'clock \\ dns"}};
  EXPECT_EQ(message_and_code(failure_of([&] { aws->create_security_group("app-sg", "app", MAIN_VPC, rules); })),
            Failure("AuthorizeSecurityGroupIngress failed for {'protocol': 'tcp', 'from_port': 22, 'to_port': 22, "
                    "'cidr': '10.0.0.0/8', 'description': 'migrated 22'}: " +
                        refusal("ec2", "AuthorizeSecurityGroupIngress", 400, "InvalidPermission.Malformed", "bad rule"),
                    "InvalidPermission.Malformed"));
  EXPECT_EQ(requests_of("AuthorizeSecurityGroupIngress").size(), 2u);
  bool kept = false;
  const Json state = endpoint().control("state");
  for (const Json& group : state["ec2"]["groups"]) {
    if (group["name"] == "app-sg") {
      kept = true;
      EXPECT_EQ(group["rules"].size(), 1u) << group.dump();
    }
  }
  EXPECT_TRUE(kept) << state.dump();

  // A rule's texts are quoted with their quotes and backslashes escaped.
  endpoint().fail_next("AuthorizeSecurityGroupIngress", 400, "InvalidPermission.Malformed", "bad rule");
  EXPECT_EQ(std::string(failure_of([&] { aws->create_security_group("dns-sg", "", MAIN_VPC, {rules[2]}); }).what()),
            "AuthorizeSecurityGroupIngress failed for {'protocol': 'udp', 'from_port': 53, 'to_port': 53, "
            "'cidr': '', 'description': 'o\\'clock \\\\ dns'}: " +
                refusal("ec2", "AuthorizeSecurityGroupIngress", 400, "InvalidPermission.Malformed", "bad rule"));

  // An answer without a group id cannot be built on.
  answer_next("CreateSecurityGroup", "<return>true</return>");
  EXPECT_THROW(aws->create_security_group("no-id", "", MAIN_VPC, {{"tcp", 80, 80}}), std::out_of_range);
}

TEST_F(LiveNetwork, KeyPairCreation) {
  auto aws = backend();
  const auto pair = aws->create_key_pair("migration-key");
  EXPECT_EQ(pair.at("KeyName"), "migration-key");
  EXPECT_EQ(pair.at("KeyPairId").rfind("key-", 0), 0u);
  EXPECT_EQ(pair.at("KeyFingerprint").size(), 59u);
  EXPECT_EQ(pair.at("KeyMaterial").rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
  EXPECT_EQ(pair.size(), 4u);
  EXPECT_EQ(form(endpoint().last_request()).at("KeyName"), "migration-key");

  // Missing fields: the requested name, and empty texts.
  answer_next("CreateKeyPair", "<keyFingerprint>ab:cd</keyFingerprint>");
  EXPECT_EQ(aws->create_key_pair("other"), (std::map<std::string, std::string>{
                                               {"KeyPairId", ""}, {"KeyName", "other"},
                                               {"KeyFingerprint", "ab:cd"}, {"KeyMaterial", ""}}));

  EXPECT_EQ(message_and_code(failure_of([&] { aws->create_key_pair("ops"); })),
            Failure("CreateKeyPair failed: " + refusal("ec2", "CreateKeyPair", 400, "InvalidKeyPair.Duplicate",
                                                       "The keypair 'ops' already exists."),
                    "InvalidKeyPair.Duplicate"));
}

}  // namespace
}  // namespace varnmoor
