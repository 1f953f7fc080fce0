// Reading EC2 answers: the look-up rules on hand-written answers with the
// published shapes' quirks.
#include <gtest/gtest.h>

#include "stdlib_aws/ec2_readers.h"
#include "stdlib_aws/xml.h"

namespace varnmoor {
namespace {

// Takes a plain function pointer, so the table of nested answers further down can hold readers
// too. The parsed document lives only until the return, so the result must own its text.
Json read(Json (*reader)(pugi::xml_node), const std::string& body) { return reader(wire::xml(body).root()); }

TEST(Ec2Readers, VpcsAndSubnetsIgnoreNestedItemsAndReadFlagsStrictly) {
  // The first VPC holds an address association whose item looks like a list entry but must not
  // become a record. Its flag is written "True", which does not count as true; only the second
  // VPC's lower-case "true" does. The default namespace on the root must not hinder the look-ups.
  const Json vpcs = read(ec2_readers::vpcs, R"(<DescribeVpcsResponse xmlns="http://ec2.amazonaws.com/doc/2016-11-15/">
      <vpcSet><item><vpcId>vpc-1</vpcId><cidrBlock>10.0.0.0/16</cidrBlock>
        <cidrBlockAssociationSet><item><cidrBlock>10.0.0.0/16</cidrBlock><associationId>a</associationId></item></cidrBlockAssociationSet>
        <tagSet><item><key>Name</key><value>main</value></item></tagSet><isDefault>True</isDefault></item>
      <item><vpcId>vpc-2</vpcId><isDefault>true</isDefault></item></vpcSet></DescribeVpcsResponse>)");
  // The second VPC has neither a cidrBlock nor a tagSet. They come out as empty text and an empty
  // array, so every record has the same fields.
  EXPECT_EQ(vpcs, Json::parse(R"([{"VpcId":"vpc-1","CidrBlock":"10.0.0.0/16","IsDefault":false,
                                   "Tags":[{"Key":"Name","Value":"main"}]},
                                  {"VpcId":"vpc-2","CidrBlock":"","IsDefault":true,"Tags":[]}])"));
  // The three subnets give the count as a number, as an empty element and not at all. The last two
  // read as 0 and are not errors, unlike the malformed counts below.
  const Json subnets = read(ec2_readers::subnets, R"(<R><subnetSet>
      <item><subnetId>subnet-1</subnetId><vpcId>vpc-1</vpcId><availableIpAddressCount>251</availableIpAddressCount>
        <ipv6CidrBlockAssociationSet><item><associationId>x</associationId></item></ipv6CidrBlockAssociationSet></item>
      <item><subnetId>subnet-2</subnetId><availableIpAddressCount></availableIpAddressCount></item>
      <item><subnetId>subnet-3</subnetId></item></subnetSet></R>)");
  ASSERT_EQ(subnets.size(), 3u);
  EXPECT_EQ(subnets[0]["AvailableIpAddressCount"], 251);
  EXPECT_EQ(subnets[1]["AvailableIpAddressCount"], 0);
  EXPECT_EQ(subnets[2]["AvailableIpAddressCount"], 0);
  // Counts that are no whole number, or too large for one, refuse the answer with one kind of failure.
  for (const std::string count : {"many", "99999999999999999999", "-99999999999999999999"}) {
    // The twenty-digit values pass both ends of the 64-bit range. Standard conversions such as
    // std::stoll report that as std::out_of_range, which this check would not accept, so overflow
    // has to surface as std::invalid_argument, like text without digits.
    EXPECT_THROW(read(ec2_readers::subnets, "<R><subnetSet><item><subnetId>s</subnetId><availableIpAddressCount>" +
                                                count + "</availableIpAddressCount></item></subnetSet></R>"),
                 std::invalid_argument)
        << count;
  }
}

TEST(Ec2Readers, SecurityGroupsAreTheGroupsNotTheirPeerReferences) {
  // The permission of sg-1 refers to a peer group by its own groupId element. A search at any
  // depth would take that reference for a third group.
  const Json groups = read(ec2_readers::security_groups, R"(<R><securityGroupInfo>
      <item><groupId>sg-1</groupId><groupName>default</groupName><groupDescription>default group</groupDescription>
        <vpcId>vpc-1</vpcId><ipPermissions><item><groups><item><userId>1</userId><groupId>sg-1</groupId></item></groups>
        </item></ipPermissions></item>
      <item><groupId>sg-2</groupId><groupName>web</groupName><vpcId>vpc-1</vpcId></item></securityGroupInfo></R>)");
  EXPECT_EQ(groups, Json::parse(R"([{"GroupId":"sg-1","GroupName":"default","Description":"default group","VpcId":"vpc-1"},
                                    {"GroupId":"sg-2","GroupName":"web","Description":"","VpcId":"vpc-1"}])"));
}

TEST(Ec2Readers, InstancesFromReservationsOrLooseItems) {
  // One instance reused in each wrapping below, so the expected record stays the same and only the
  // structure around it changes.
  const std::string instance =
      "<item><instanceId>i-1</instanceId><imageId>ami-1</imageId><instanceState><code>16</code><name>running</name>"
      "</instanceState><instanceType>t3.micro</instanceType><privateIpAddress>10.0.0.5</privateIpAddress>"
      "<ipAddress>203.0.113.5</ipAddress><tagSet><item><key>Name</key><value>web</value></item></tagSet></item>";
  // The state keeps its name and drops its numeric code, ipAddress becomes PublicIpAddress, and
  // the absent client token and launch time read as empty text.
  const Json expected = Json::parse(R"({"InstanceId":"i-1","InstanceType":"t3.micro","ImageId":"ami-1",
      "PrivateIpAddress":"10.0.0.5","PublicIpAddress":"203.0.113.5","State":{"Name":"running"},"ClientToken":"",
      "LaunchTime":"","Tags":[{"Key":"Name","Value":"web"}]})");
  // The second reservation is an empty item. It still counts as a record, with no instances, so
  // the result has two entries.
  EXPECT_EQ(read(ec2_readers::reservations, "<R><reservationSet><item><reservationId>r</reservationId><instancesSet>" +
                                                instance + "</instancesSet></item><item></item></reservationSet></R>"),
            (Json::array({{{"Instances", Json::array({expected})}}, {{"Instances", Json::array()}}})));
  // Instances directly under the root, with no reservation around them, are wrapped in a single
  // one, so callers handle one shape.
  EXPECT_EQ(read(ec2_readers::reservations, "<R><instancesSet>" + instance + "</instancesSet></R>"),
            Json::array({{{"Instances", Json::array({expected})}}}));
  // An answer with neither list gives no reservations at all, not one empty reservation.
  EXPECT_EQ(read(ec2_readers::reservations, "<R/>"), Json::array());
  // A list of one record is spelled out: GCC reads the braces of Json{expected} as a
  // one-element array, clang as a copy of `expected`.
  EXPECT_EQ(read(ec2_readers::launched_instances, "<R><instancesSet>" + instance + "</instancesSet></R>"),
            Json::array({expected}));
  // An empty item still yields an instance record whose State object is present, so a caller can
  // read the state's name without testing for it.
  EXPECT_EQ(read(ec2_readers::launched_instances, "<R><instancesSet><item/></instancesSet></R>")[0]["State"]["Name"], "");
}

TEST(Ec2Readers, ImportTasksCarryTheirSnapshotDetails) {
  const Json tasks = read(ec2_readers::import_image_tasks, R"(<R><importImageTaskSet>
      <item><importTaskId>import-ami-1</importTaskId><status>completed</status><imageId>ami-9</imageId>
        <snapshotDetailSet><item><snapshotId>snap-1</snapshotId><status>completed</status></item></snapshotDetailSet></item>
      <item><importTaskId>import-ami-2</importTaskId><status>active</status><statusMessage>converting</statusMessage>
        <progress>45</progress></item></importImageTaskSet></R>)");
  ASSERT_EQ(tasks.size(), 2u);
  // A snapshot detail has all four fields even when the answer gives only two; the message and the
  // progress are empty text here.
  EXPECT_EQ(tasks[0]["SnapshotDetails"], Json::parse(R"([{"SnapshotId":"snap-1","Status":"completed","StatusMessage":"","Progress":""}])"));
  // Progress stays text, unlike the subnet address count, which becomes a number.
  EXPECT_EQ(tasks[1]["Progress"], "45");
  EXPECT_EQ(tasks[1]["SnapshotDetails"], Json::array());
}

TEST(Ec2Readers, ImagesAreTheImagesNotTheirBlockDevices) {
  // The second item has a state but no imageId, and it produces no record. The item inside
  // blockDeviceMapping must not produce one either, so a single image remains.
  const Json images = read(ec2_readers::images, R"(<R><imagesSet>
      <item><imageId>ami-1</imageId><imageState>available</imageState><name>import-ami-1</name>
        <blockDeviceMapping><item><deviceName>/dev/sda1</deviceName><ebs><snapshotId>snap-1</snapshotId></ebs></item>
        </blockDeviceMapping><tagSet><item><key>managed-by</key><value>onprem-to-varnmoor</value></item></tagSet></item>
      <item><imageState>available</imageState></item></imagesSet></R>)");
  EXPECT_EQ(images, Json::parse(R"([{"ImageId":"ami-1","Name":"import-ami-1","State":"available","Description":"",
      "CreationDate":"","Tags":[{"Key":"managed-by","Value":"onprem-to-varnmoor"}]}])"));
}

// A hostile answer nests items that look like records inside a record. Only
// the items of the lists the answer defines count, each once: the inner ones
// used to be read again under every item around them (a 276 KB answer took
// 3.7 GB), and the tags of an outer record gathered every inner record's tags.
TEST(Ec2Readers, ItemsNestedInsideARecordAreNeverRecordsOfTheirOwn) {
  struct Case {
    const char* label;
    Json (*reader)(pugi::xml_node);
    std::string answer;
    // How many records the outermost list really defines; the nested look-alikes must not add to
    // it.
    std::size_t records;
    const char* first_id_field;
    const char* first_id;
  };
  // Carries its own id and its own tag, so a leak shows either as an extra VPC or as an extra tag.
  // The first case places it twice, inside an association and inside a tag.
  const std::string nested_vpc = "<item><vpcId>vpc-inner</vpcId><tagSet><item><key>k</key><value>inner</value></item></tagSet></item>";
  // The checks after the loop pick the first and fifth cases by position, so a case added before
  // either of them shifts what they read.
  const Case cases[] = {
      {"vpc inside a vpc", ec2_readers::vpcs,
       "<R><vpcSet><item><vpcId>vpc-outer</vpcId><cidrBlockAssociationSet>" + nested_vpc +
           "</cidrBlockAssociationSet><tagSet><item><key>Name</key><value>outer</value>" + "<tagSet>" + nested_vpc +
           "</tagSet></item></tagSet></item></vpcSet></R>",
       1, "VpcId", "vpc-outer"},
      {"subnet inside a subnet", ec2_readers::subnets,
       "<R><subnetSet><item><subnetId>subnet-outer</subnetId><x><item><subnetId>subnet-inner</subnetId></item></x>"
       "</item></subnetSet></R>",
       1, "SubnetId", "subnet-outer"},
      {"region inside a region", ec2_readers::regions,
       "<R><regionInfo><item><regionName>eu-west-1</regionName><item><regionName>evil</regionName></item></item>"
       "</regionInfo></R>",
       1, "RegionName", "eu-west-1"},
      {"key pair inside a key pair", ec2_readers::key_pairs,
       "<R><keySet><item><keyName>outer</keyName><keySet><item><keyName>inner</keyName></item></keySet></item>"
       "</keySet></R>",
       1, "KeyName", "outer"},
      {"task inside a snapshot", ec2_readers::import_image_tasks,
       "<R><importImageTaskSet><item><importTaskId>import-ami-1</importTaskId><snapshotDetailSet><item>"
       "<snapshotId>snap-1</snapshotId><item><importTaskId>import-ami-evil</importTaskId><snapshotId>snap-evil</snapshotId>"
       "</item></item></snapshotDetailSet></item></importImageTaskSet></R>",
       1, "ImportTaskId", "import-ami-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Json records = read(c.reader, c.answer);
    // Must stop on a wrong count: indexing a constant empty array on the next line would be
    // undefined. It ends the whole test, so later cases are not run.
    ASSERT_EQ(records.size(), c.records) << records.dump();
    EXPECT_EQ(records[0][c.first_id_field], c.first_id);
  }
  // The id alone would not show a mix-up of tags, so the outer VPC is read again to see that the
  // tag with the value "inner" stayed out.
  const Json vpc = read(ec2_readers::vpcs, cases[0].answer)[0];
  EXPECT_EQ(vpc["Tags"], Json::parse(R"([{"Key":"Name","Value":"outer"}])"));
  // Here the look-alike sits within a snapshot item and has a snapshotId of its own, so it could
  // pass for a second task or for a second snapshot.
  const Json task = read(ec2_readers::import_image_tasks, cases[4].answer)[0];
  ASSERT_EQ(task["SnapshotDetails"].size(), 1u);
  EXPECT_EQ(task["SnapshotDetails"][0]["SnapshotId"], "snap-1");
}

// The same at the size of the reported answer: 20,000 task items, each nested
// in the snapshot detail of the one before. One task and one snapshot come out,
// where the old reading made 200 million snapshot records.
TEST(Ec2Readers, DeeplyNestedImportTasksAreReadInOnePass) {
  // If each task collected the snapshots of every level beneath it, the total would be 20,000 ×
  // 20,001 / 2, about 200 million records.
  const int levels = 20000;
  std::string answer = "<R><importImageTaskSet>";
  for (int i = 0; i < levels; ++i) {
    answer += "<item><importTaskId>import-ami-" + std::to_string(i) + "</importTaskId><snapshotDetailSet><item>"
              "<snapshotId>snap-" + std::to_string(i) + "</snapshotId>";
  }
  // Each level above leaves three elements open, an item, a snapshotDetailSet and an inner item,
  // and this closes them from the inside out. The nesting is thus about 60,000 elements deep.
  for (int i = 0; i < levels; ++i) answer += "</item></snapshotDetailSet></item>";
  answer += "</importImageTaskSet></R>";
  const Json tasks = read(ec2_readers::import_image_tasks, answer);
  ASSERT_EQ(tasks.size(), 1u);
  // Level 0 is the outermost task, the only one that is a direct entry of the answer's list.
  EXPECT_EQ(tasks[0]["ImportTaskId"], "import-ami-0");
  ASSERT_EQ(tasks[0]["SnapshotDetails"].size(), 1u);
  EXPECT_EQ(tasks[0]["SnapshotDetails"][0]["SnapshotId"], "snap-0");
}

}  // namespace
}  // namespace varnmoor
