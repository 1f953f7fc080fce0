// Flattening of EC2 arguments into Query form parameters.
#include <gtest/gtest.h>

#include "stdlib_aws/ec2_params.h"

namespace varnmoor {
namespace {

TEST(Ec2Params, FlattensEveryOperationInOrder) {
  // Each case pairs the output of one builder with the complete list it should give; no client or
  // endpoint takes part.
  struct Case {
    std::string label;
    // Computed while the table is being initialised, so a builder that throws ends the test before
    // the loop compares anything and without a case label.
    QueryParams params;
    // Compared as a whole, so a parameter too many fails just as a missing one does. This is how
    // the cases for left-out values work: an unwanted KeyName with empty text would show up here.
    QueryParams expected;
  };
  const Case cases[] = {
      {"two filters, the first with two values",
       ec2_params::filters(Json::parse(R"({"Filters":[{"Name":"vpc-id","Values":["vpc-1","vpc-2"]},
                                                       {"Name":"state","Values":["available"]}]})"),
                           "describe_subnets"),
       {{"Filter.1.Name", "vpc-id"}, {"Filter.1.Value.1", "vpc-1"}, {"Filter.1.Value.2", "vpc-2"},
        {"Filter.2.Name", "state"}, {"Filter.2.Value.1", "available"}}},
      {"no filter", ec2_params::filters(Json::object(), "describe_security_groups"), {}},
      {"empty description falls back to the name",
       ec2_params::create_security_group({{"GroupName", "web"}, {"Description", ""}, {"VpcId", "vpc-1"}}),
       {{"GroupName", "web"}, {"GroupDescription", "web"}, {"VpcId", "vpc-1"}}},
      {"ingress defaults; an empty range description is not sent",
       ec2_params::authorize_security_group_ingress(Json::parse(R"({"GroupId":"sg-1","IpPermissions":[
           {"IpRanges":[{"Description":""}]},
           {"IpProtocol":"udp","FromPort":53,"ToPort":53,"IpRanges":[{"CidrIp":"10.0.0.0/8","Description":"dns"}]}]})")),
       {{"GroupId", "sg-1"}, {"IpPermissions.1.IpProtocol", "tcp"}, {"IpPermissions.1.FromPort", "0"},
        {"IpPermissions.1.ToPort", "65535"}, {"IpPermissions.1.IpRanges.1.CidrIp", "0.0.0.0/0"},
        {"IpPermissions.2.IpProtocol", "udp"}, {"IpPermissions.2.FromPort", "53"}, {"IpPermissions.2.ToPort", "53"},
        {"IpPermissions.2.IpRanges.1.CidrIp", "10.0.0.0/8"}, {"IpPermissions.2.IpRanges.1.Description", "dns"}}},
      {"run instances: volumes always deleted on termination, gp3 by default",
       ec2_params::run_instances(Json::parse(R"({"ImageId":"ami-1","InstanceType":"m5.large","MinCount":1,"MaxCount":1,
           "SubnetId":"subnet-1","SecurityGroupIds":["sg-1","sg-2"],"KeyName":"ops",
           "BlockDeviceMappings":[{"DeviceName":"/dev/sda1","Ebs":{"VolumeSize":100,"DeleteOnTermination":false}}],
           "TagSpecifications":[{"ResourceType":"instance","Tags":[{"Key":"Name","Value":"web01"},
                                                                   {"Key":"managed-by","Value":"onprem-to-varnmoor"}]}]})")),
       {{"ImageId", "ami-1"}, {"InstanceType", "m5.large"}, {"MinCount", "1"}, {"MaxCount", "1"},
        {"SubnetId", "subnet-1"}, {"SecurityGroupId.1", "sg-1"}, {"SecurityGroupId.2", "sg-2"}, {"KeyName", "ops"},
        {"BlockDeviceMapping.1.DeviceName", "/dev/sda1"}, {"BlockDeviceMapping.1.Ebs.VolumeSize", "100"},
        {"BlockDeviceMapping.1.Ebs.VolumeType", "gp3"}, {"BlockDeviceMapping.1.Ebs.DeleteOnTermination", "true"},
        {"TagSpecification.1.ResourceType", "instance"}, {"TagSpecification.1.Tag.1.Key", "Name"},
        {"TagSpecification.1.Tag.1.Value", "web01"}, {"TagSpecification.1.Tag.2.Key", "managed-by"},
        {"TagSpecification.1.Tag.2.Value", "onprem-to-varnmoor"}}},
      {"run instances: empty subnet and key are left out",
       ec2_params::run_instances({{"ImageId", "ami-1"}, {"InstanceType", "t3.micro"}, {"SubnetId", ""}, {"KeyName", ""}}),
       {{"ImageId", "ami-1"}, {"InstanceType", "t3.micro"}, {"MinCount", "1"}, {"MaxCount", "1"}}},
      {"instance ids", ec2_params::instance_ids({{"InstanceIds", {"i-1", "i-2"}}}),
       {{"InstanceId.1", "i-1"}, {"InstanceId.2", "i-2"}}},
      {"import image: empty role left out, OVA by default",
       ec2_params::import_image(Json::parse(R"({"Description":"web01 migrated from on-premises","Platform":"Linux",
           "Architecture":"x86_64","RoleName":"","DiskContainers":[{"Description":"",
           "UserBucket":{"S3Bucket":"b","S3Key":"vmie/web01"}}]})")),
       {{"Description", "web01 migrated from on-premises"}, {"Platform", "Linux"}, {"Architecture", "x86_64"},
        {"DiskContainer.1.Description", ""}, {"DiskContainer.1.Format", "OVA"},
        {"DiskContainer.1.UserBucket.S3Bucket", "b"}, {"DiskContainer.1.UserBucket.S3Key", "vmie/web01"}}},
      {"import image: the client token goes out, so a resend starts no second import",
       ec2_params::import_image(Json::parse(R"({"Platform":"Windows","ClientToken":"run-1-ImportImage-00ff",
           "DiskContainers":[{"Format":"VMDK","UserBucket":{"S3Bucket":"b","S3Key":"vmie/w.vmdk"}}]})")),
       {{"Platform", "Windows"}, {"ClientToken", "run-1-ImportImage-00ff"}, {"DiskContainer.1.Description", ""},
        {"DiskContainer.1.Format", "VMDK"}, {"DiskContainer.1.UserBucket.S3Bucket", "b"},
        {"DiskContainer.1.UserBucket.S3Key", "vmie/w.vmdk"}}},
      {"import task ids", ec2_params::import_task_ids({{"ImportTaskIds", {"import-ami-1"}}}),
       {{"ImportTaskId.1", "import-ami-1"}}},
  };
  for (const Case& c : cases) {
    // The label is printed on a mismatch, and EXPECT lets the remaining cases run.
    EXPECT_EQ(c.params, c.expected) << c.label;
  }
}

TEST(Ec2Params, MissingRequiredArgumentsFailBeforeAnythingIsSent) {
  // Each entry leaves out something run_instances needs: the image, the instance type, a mapping's
  // device name, a volume's size, and last a tag specification with neither a ResourceType nor a
  // Value for its tag. MinCount and MaxCount are absent too, but they default to 1 in the table
  // above and are not what is refused.
  const Json missing[] = {
      Json{{"InstanceType", "m5.large"}},
      Json{{"ImageId", "ami-1"}},
      Json::parse(R"({"ImageId":"a","InstanceType":"t","BlockDeviceMappings":[{"Ebs":{"VolumeSize":8}}]})"),
      Json::parse(R"({"ImageId":"a","InstanceType":"t","BlockDeviceMappings":[{"DeviceName":"/dev/sda1","Ebs":{}}]})"),
      Json::parse(R"({"ImageId":"a","InstanceType":"t","TagSpecifications":[{"Tags":[{"Key":"Name"}]}]})"),
  };
  // The exception comes from building the parameters, before there is any request to send.
  // Streaming the arguments shows which entry was accepted by mistake.
  for (const Json& args : missing) EXPECT_THROW(ec2_params::run_instances(args), std::invalid_argument) << args;
  // A filter with values but no Name is refused rather than sent without its name.
  EXPECT_THROW(ec2_params::filters(Json::parse(R"({"Filters":[{"Values":["x"]}]})"), "describe_subnets"),
               std::invalid_argument);
  // The bucket is given but the S3Key is not. The missing Format and Description do not matter
  // here, since the table above shows them filled in as OVA and empty text.
  EXPECT_THROW(ec2_params::import_image(Json::parse(R"({"DiskContainers":[{"UserBucket":{"S3Bucket":"b"}}]})")),
               std::invalid_argument);
}

}  // namespace
}  // namespace varnmoor
