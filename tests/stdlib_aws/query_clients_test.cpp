// STS and EC2 clients against the certified loopback endpoint.
#include <gtest/gtest.h>

#include <thread>

#include "provider/aws_error.h"
#include "stdlib_aws/stdlib_clients.h"
#include "support/loopback_endpoint.h"

namespace varnmoor {
namespace {

using testing::LoopbackEndpoint;
using testing::logged_header;

class QueryClients : public ::testing::Test {
 protected:
  LoopbackEndpoint endpoint;
  StdlibClients clients = stdlib_clients(LoopbackEndpoint::credentials(), endpoint.url());
};

TEST_F(QueryClients, CallerIdentityIsAFormPostSignedWithItsThreeHeaders) {
  const Json identity = clients.sts->get_caller_identity();
  EXPECT_EQ(identity["Account"], "123456789012");
  EXPECT_EQ(identity["Arn"], "arn:aws:iam::123456789012:user/migration-operator");
  EXPECT_FALSE(identity["UserId"].get<std::string>().empty());
  const Json request = endpoint.last_request();
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["target"], "/");
  EXPECT_EQ(request["body"], "Action=GetCallerIdentity&Version=2011-06-15");
  EXPECT_EQ(logged_header(request, "content-type"), "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_NE(logged_header(request, "authorization").find("SignedHeaders=content-type;host;x-amz-date, "),
            std::string::npos);
}

TEST_F(QueryClients, SessionTokenIsSentAndSigned) {
  Credentials temporary = LoopbackEndpoint::credentials();
  temporary.access_key_id = "ASIALOOPBACKTEMPORARY";
  temporary.secret_access_key = "loopback-temporary-secret";
  temporary.session_token = "FwoGZXIvYXdzEJr//////////wEaDEXAMPLE+token==";
  EXPECT_EQ(StdSTS(temporary, endpoint.url()).get_caller_identity()["Account"], "123456789012");
  const Json request = endpoint.last_request();
  EXPECT_EQ(logged_header(request, "x-amz-security-token"), temporary.session_token);
  EXPECT_NE(logged_header(request, "authorization").find("x-amz-date;x-amz-security-token, "), std::string::npos);
}

TEST_F(QueryClients, RefusalsCarryTheServiceCodeAndMessage) {
  Credentials wrong = LoopbackEndpoint::credentials();
  wrong.secret_access_key = "not-the-secret";
  struct Case {
    std::function<void()> call;
    std::string prefix;
    std::string code;
  };
  endpoint.fail_next("DescribeVpcs", 403, "UnauthorizedOperation", "You are not authorized to perform this operation.");
  const Case cases[] = {
      {[&] { StdSTS(wrong, endpoint.url()).get_caller_identity(); },
       "sts.GetCallerIdentity failed (HTTP 403): SignatureDoesNotMatch - The request signature we calculated",
       "SignatureDoesNotMatch"},
      {[&] { clients.ec2->describe_vpcs(); },
       "ec2.DescribeVpcs failed (HTTP 403): UnauthorizedOperation - You are not authorized to perform this operation.",
       "UnauthorizedOperation"},
      {[&] { StdEC2(wrong, endpoint.url()).describe_regions(); },
       "ec2.DescribeRegions failed (HTTP 403): SignatureDoesNotMatch - ", "SignatureDoesNotMatch"},
      {[&] { clients.ec2->describe_instances({{"InstanceIds", {"i-0000000000000dead"}}}); },
       "ec2.DescribeInstances failed (HTTP 400): InvalidInstanceID.NotFound - The instance ID 'i-0000000000000dead'",
       "InvalidInstanceID.NotFound"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no failure for " << c.prefix;
    } catch (const AWSError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.prefix, 0), 0u) << error.what();
      EXPECT_EQ(error.code(), c.code);
    }
  }
}

TEST_F(QueryClients, UnusualSuccessAnswers) {
  const auto answer_next = [&](const std::string& operation, const std::string& body) {
    endpoint.control("fault", {{"operation", operation}, {"raw", {{"status", 200}, {"body", body}}}});
  };
  answer_next("DescribeRegions", "<html>oops");
  EXPECT_THROW(clients.ec2->describe_regions(), XmlParseError);
  // An identity answer without its Result wrapper is read from the root.
  answer_next("GetCallerIdentity",
              "<GetCallerIdentityResponse><Account>111122223333</Account><Arn>arn:aws:sts::111122223333:assumed-role/r/s"
              "</Arn><UserId>AROA:s</UserId></GetCallerIdentityResponse>");
  EXPECT_EQ(clients.sts->get_caller_identity(),
            Json({{"Account", "111122223333"}, {"Arn", "arn:aws:sts::111122223333:assumed-role/r/s"}, {"UserId", "AROA:s"}}));
  // A status below 400 that is not 200 still counts as success for the Query protocol.
  endpoint.control("fault", {{"operation", "TerminateInstances"}, {"raw", {{"status", 202}, {"body", "<R/>"}}}});
  EXPECT_EQ(clients.ec2->terminate_instances({{"InstanceIds", {"i-1"}}}), Json::object());
}

TEST_F(QueryClients, NetworkListingsReadThePublishedShapes) {
  const Json regions = clients.ec2->describe_regions({{"AllRegions", false}});
  EXPECT_EQ(regions["Regions"].size(), 5u);
  EXPECT_EQ(regions["Regions"][2], Json({{"RegionName", "us-east-1"}}));
  EXPECT_EQ(endpoint.last_request()["body"], "Action=DescribeRegions&Version=2016-11-15");  // AllRegions not sent

  const Json vpcs = clients.ec2->describe_vpcs()["Vpcs"];
  ASSERT_EQ(vpcs.size(), 2u);
  EXPECT_EQ(vpcs[0], Json::parse(R"({"VpcId":"vpc-0a1b2c3d4e5f60001","CidrBlock":"10.0.0.0/16","IsDefault":true,
                                     "Tags":[{"Key":"Name","Value":"main"}]})"));
  EXPECT_EQ(vpcs[1]["IsDefault"], false);

  const Json subnets =
      clients.ec2->describe_subnets({{"Filters", {{{"Name", "vpc-id"}, {"Values", {"vpc-0a1b2c3d4e5f60001"}}}}}})["Subnets"];
  EXPECT_EQ(endpoint.last_request()["body"],
            "Action=DescribeSubnets&Version=2016-11-15&Filter.1.Name=vpc-id&Filter.1.Value.1=vpc-0a1b2c3d4e5f60001");
  ASSERT_EQ(subnets.size(), 2u);
  EXPECT_EQ(subnets[0]["AvailableIpAddressCount"], 251);
  EXPECT_EQ(subnets[0]["AvailabilityZone"], "us-east-1a");

  const Json all_groups = clients.ec2->describe_security_groups()["SecurityGroups"];
  EXPECT_EQ(all_groups.size(), 3u);  // the default group's self-reference is not a group
  EXPECT_EQ(all_groups[0]["Description"], "default VPC security group");
  const Json key_pairs = clients.ec2->describe_key_pairs({{"IncludePublicKey", false}})["KeyPairs"];
  EXPECT_EQ(key_pairs, Json::parse(R"([{"KeyName":"ops","KeyPairId":"key-00000000000000001"}])"));
}

TEST_F(QueryClients, CreatesGroupsRulesAndKeyPairs) {
  const Json group = clients.ec2->create_security_group(
      {{"GroupName", "migrated web"}, {"Description", ""}, {"VpcId", "vpc-0a1b2c3d4e5f60001"}});
  const std::string group_id = group["GroupId"];
  EXPECT_EQ(group_id.rfind("sg-", 0), 0u);
  EXPECT_EQ(endpoint.last_request()["body"],
            "Action=CreateSecurityGroup&Version=2016-11-15&GroupName=migrated+web&GroupDescription=migrated+web"
            "&VpcId=vpc-0a1b2c3d4e5f60001");
  const Json rule = Json::parse(R"({"IpPermissions":[{"IpProtocol":"tcp","FromPort":22,"ToPort":22,
                                     "IpRanges":[{"CidrIp":"10.0.0.0/8","Description":"migrated 22"}]}]})");
  Json args = rule;
  args["GroupId"] = group_id;
  EXPECT_EQ(clients.ec2->authorize_security_group_ingress(args), Json({{"Return", true}}));
  const Json groups = endpoint.control("state")["ec2"]["groups"];
  EXPECT_EQ(groups.back()["rules"], Json::parse(R"([["tcp","22","22","10.0.0.0/8","migrated 22"]])"));

  const Json pair = clients.ec2->create_key_pair({{"KeyName", "migration"}, {"TagSpecifications", Json::array()}});
  EXPECT_EQ(pair["KeyName"], "migration");
  EXPECT_EQ(pair["KeyMaterial"].get<std::string>().rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
  EXPECT_FALSE(pair["KeyPairId"].get<std::string>().empty());
  EXPECT_FALSE(pair["KeyFingerprint"].get<std::string>().empty());
}

TEST_F(QueryClients, LaunchesWatchesAndTerminatesAnInstance) {
  const Json launched = clients.ec2->run_instances(Json::parse(R"({"ImageId":"ami-0abc","InstanceType":"t3.large",
      "MinCount":1,"MaxCount":1,"SubnetId":"subnet-0000000000000a002","SecurityGroupIds":["sg-00000000000000002"],
      "BlockDeviceMappings":[{"DeviceName":"/dev/sda1","Ebs":{"VolumeSize":8,"VolumeType":"gp3","DeleteOnTermination":true}}],
      "TagSpecifications":[{"ResourceType":"instance","Tags":[{"Key":"Name","Value":"web01"}]}]})"));
  ASSERT_EQ(launched["Instances"].size(), 1u);
  const Json instance = launched["Instances"][0];
  EXPECT_EQ(instance["State"]["Name"], "pending");
  EXPECT_EQ(instance["InstanceType"], "t3.large");
  const Json ids = {{"InstanceIds", {instance["InstanceId"]}}};
  EXPECT_EQ(clients.ec2->describe_instances(ids)["Reservations"][0]["Instances"][0]["State"]["Name"], "pending");
  const Json running = clients.ec2->describe_instances(ids)["Reservations"][0]["Instances"][0];
  EXPECT_EQ(running["State"]["Name"], "running");
  EXPECT_EQ(running["PublicIpAddress"].get<std::string>().rfind("203.0.113.", 0), 0u);
  EXPECT_EQ(running["ImageId"], "ami-0abc");
  EXPECT_EQ(clients.ec2->terminate_instances(ids), Json::object());
  EXPECT_EQ(clients.ec2->describe_instances(ids)["Reservations"][0]["Instances"][0]["State"]["Name"], "terminated");
}

TEST_F(QueryClients, ImportsAnImageUntilItCompletesOrFails) {
  const Json container = Json::parse(R"([{"Description":"web01","Format":"VMDK",
                                          "UserBucket":{"S3Bucket":"varnmoor-images","S3Key":"vmie/web01.vmdk"}}])");
  const std::string task_id = clients.ec2->import_image({{"Description", "web01 migrated from on-premises"},
                                                          {"Platform", "Linux"}, {"Architecture", "x86_64"},
                                                          {"RoleName", "vmimport"}, {"DiskContainers", container}})["ImportTaskId"];
  EXPECT_EQ(task_id.rfind("import-ami-", 0), 0u);
  Json task = Json::object();
  for (int poll = 0; poll < 6 && task.value("Status", "") != "completed"; ++poll) {
    task = clients.ec2->describe_import_image_tasks({{"ImportTaskIds", {task_id}}})["ImportImageTasks"][0];
  }
  EXPECT_EQ(task["Status"], "completed");
  EXPECT_EQ(task["ImageId"].get<std::string>().rfind("ami-", 0), 0u);
  ASSERT_EQ(task["SnapshotDetails"].size(), 1u);
  EXPECT_EQ(task["SnapshotDetails"][0]["SnapshotId"].get<std::string>().rfind("snap-", 0), 0u);

  const std::string failing = clients.ec2->import_image({{"DiskContainers", container}})["ImportTaskId"];
  endpoint.control("ec2/import-tasks/fail", {{"importTaskId", failing}, {"message", "ClientError: Unknown OS"}});
  const Json failed = clients.ec2->describe_import_image_tasks({{"ImportTaskIds", {failing}}})["ImportImageTasks"][0];
  EXPECT_EQ(failed["Status"], "deleted");
  EXPECT_EQ(failed["StatusMessage"], "ClientError: Unknown OS");
}

TEST_F(QueryClients, OneClientServesSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> listed{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 4; ++i) listed += static_cast<int>(clients.ec2->describe_vpcs()["Vpcs"].size());
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(listed.load(), 6 * 4 * 2);
  EXPECT_EQ(endpoint.requests().size(), 24u);
}

}  // namespace
}  // namespace varnmoor
