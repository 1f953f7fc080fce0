// Reading the launch-template answers: a version's network interface holds
// its groups as EC2 writes them (<groupId> members) or as items, and a version
// number that is no whole number refuses the answer.
#include <gtest/gtest.h>

#include <stdexcept>

#include "stdlib_aws/ec2_launch_readers.h"
#include "stdlib_aws/xml.h"

namespace varnmoor {
namespace {

// The parsed document is a temporary that is gone once this returns, so a reader has to copy what
// it needs into the Json and keep no node.
Json read(Json (*reader)(pugi::xml_node), const std::string& body) { return reader(wire::xml(body).root()); }

TEST(Ec2LaunchReaders, VersionsWithTheirNetworkInterfaceAndDefault) {
  const Json versions = read(ec2_readers::launch_template_versions, R"(<R><launchTemplateVersionSet>
      <item><launchTemplateId>lt-1</launchTemplateId><versionNumber>1</versionNumber><defaultVersion>false</defaultVersion>
        <launchTemplateData><instanceType>m5.large</instanceType></launchTemplateData></item>
      <item><launchTemplateId>lt-1</launchTemplateId><versionNumber>2</versionNumber>
        <versionDescription>Varnmoor launch plan t-1</versionDescription><defaultVersion>true</defaultVersion>
        <launchTemplateData><instanceType>m6i.xlarge</instanceType><keyName>ops</keyName>
          <networkInterfaceSet><item><deviceIndex>0</deviceIndex><subnetId>subnet-2</subnetId>
            <groupSet><groupId>sg-1</groupId><item>sg-2</item></groupSet></item></networkInterfaceSet>
        </launchTemplateData></item></launchTemplateVersionSet></R>)");
  // Stops here on a wrong count, because the lines below index both versions.
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0]["VersionNumber"], 1);
  EXPECT_EQ(versions[0]["DefaultVersion"], false);
  // Version 1 has no networkInterfaceSet at all; it reads as an empty array, so a caller can loop
  // over it without checking that it is there.
  EXPECT_EQ(versions[0]["LaunchTemplateData"]["NetworkInterfaces"], Json::array());
  // The version number becomes a number while DeviceIndex stays the text "0". Groups joins both
  // spellings in document order, sg-1 from the groupId member and sg-2 from the item.
  EXPECT_EQ(versions[1], Json::parse(R"({"LaunchTemplateId":"lt-1","VersionNumber":2,
      "VersionDescription":"Varnmoor launch plan t-1","DefaultVersion":true,
      "LaunchTemplateData":{"InstanceType":"m6i.xlarge","KeyName":"ops",
        "NetworkInterfaces":[{"DeviceIndex":"0","SubnetId":"subnet-2","Groups":["sg-1","sg-2"]}]}})"));

  EXPECT_EQ(read(ec2_readers::created_launch_template_version,
                 "<R><launchTemplateVersion><versionNumber>7</versionNumber></launchTemplateVersion></R>")["VersionNumber"],
            7);
  // The three fail in different ways: no digits, digits followed by a rest that a lenient parse
  // would drop to give 3, and twenty digits, which exceed 64 bits. All must give the same
  // exception type.
  for (const char* number : {"two", "3.5", "99999999999999999999"}) {
    const std::string body = std::string("<R><launchTemplateVersion><versionNumber>") + number +
                             "</versionNumber></launchTemplateVersion></R>";
    EXPECT_THROW(read(ec2_readers::created_launch_template_version, body), std::invalid_argument) << number;
  }
}

// The comparison is exact, so locationType, though present in the answer, must not appear in the
// record.
TEST(Ec2LaunchReaders, OfferingsAreTypeAndZonePairs) {
  EXPECT_EQ(read(ec2_readers::instance_type_offerings, R"(<R><instanceTypeOfferingSet>
      <item><instanceType>m6i.xlarge</instanceType><locationType>availability-zone</locationType>
        <location>us-east-1a</location></item></instanceTypeOfferingSet></R>)"),
            Json::parse(R"([{"InstanceType":"m6i.xlarge","Location":"us-east-1a"}])"));
}

}  // namespace
}  // namespace varnmoor
