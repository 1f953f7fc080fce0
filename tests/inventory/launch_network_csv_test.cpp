// A server's own subnet and security groups in the inventory CSV and the
// project file: read, written and read again unchanged; empty means the
// project's target, and such a server's file is what it was before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/inventory_csv.h"
#include "models/launch_network.h"
#include "models/source_server.h"

namespace varnmoor::inventory {
namespace {

ImportResult import_text(const std::string& text) { return import_csv(text, /*is_text=*/true); }

TEST(LaunchNetworkColumns, ReadWrittenAndReadAgain) {
  // The address and group cells carry stray blanks, an empty entry and a repeated sg-1. The list
  // is split at semicolons and keeps the order of first appearance.
  const ImportResult first = import_text(
      "hostname,ip_address,target_subnet_id,target_security_group_ids\n"
      "web-01,10.0.0.1, subnet-0aa ,\"sg-1; sg-2;;sg-1 \"\n"
      "app-01,10.0.0.2,,\n");
  ASSERT_EQ(first.servers.size(), 2u);
  EXPECT_TRUE(first.warnings.empty());
  EXPECT_EQ(first.servers[0].target_subnet_id, "subnet-0aa");
  EXPECT_EQ(first.servers[0].target_security_group_ids, (std::vector<std::string>{"sg-1", "sg-2"}))
      << "blanks and repeats dropped";
  EXPECT_TRUE(first.servers[1].target_subnet_id.empty());
  EXPECT_TRUE(first.servers[1].target_security_group_ids.empty());

  const std::string exported = to_csv_text(first.servers);
  EXPECT_NE(exported.find(",target_subnet_id,target_security_group_ids\r\n"), std::string::npos) << exported;
  // The groups are joined with semicolons and without blanks, so the cell needs no quotes even
  // with several of them.
  EXPECT_NE(exported.find(",subnet-0aa,sg-1;sg-2\r\n"), std::string::npos) << exported;
  const ImportResult second = import_text(exported);
  EXPECT_TRUE(second.warnings.empty());
  EXPECT_EQ(second.servers, first.servers);
}

TEST(LaunchNetworkFields, ProjectFileKeepsThemAndWritesThemOnlyWhenSet) {
  SourceServer own{.hostname = "web-01"};
  own.target_subnet_id = "subnet-0aa";
  own.target_security_group_ids = {"sg-1", "sg-2"};
  const Json written = own.to_dict();
  EXPECT_EQ(written["target_subnet_id"], "subnet-0aa");
  EXPECT_EQ(written["target_security_group_ids"], Json::array({"sg-1", "sg-2"}));
  // The comparison covers the whole server, so a field lost on the way through the JSON fails here
  // too.
  EXPECT_EQ(SourceServer::from_dict(written), own);

  const Json plain = SourceServer{.hostname = "app-01"}.to_dict();
  EXPECT_FALSE(plain.contains("target_subnet_id"));
  EXPECT_FALSE(plain.contains("target_security_group_ids"));
  std::vector<ReplacedValue> replaced;
  Json odd = plain;
  odd["target_security_group_ids"] = "sg-1";  // a text where a list belongs
  // This overload does not throw on a value of the wrong type; it records the field in the list it
  // is given. The server it returns is not needed here.
  SourceServer::from_dict(odd, replaced);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].field, "target_security_group_ids");
}

// Subnet and groups fall back separately: a server with only its own subnet still gets sg-project.
// A list of its own replaces the project's group and is not added to it. The key pair comes from
// the project in each of these cases.
TEST(LaunchNetworkChoice, TheServersOwnElseTheProjects) {
  const TargetConfig target{.subnet_id = "subnet-project", .security_group_id = "sg-project", .key_pair_name = "ops"};
  SourceServer server{.hostname = "web-01"};
  EXPECT_EQ(launch_network(server, target), (LaunchNetwork{"subnet-project", {"sg-project"}, "ops"}));
  server.target_subnet_id = "subnet-own";
  EXPECT_EQ(launch_network(server, target), (LaunchNetwork{"subnet-own", {"sg-project"}, "ops"}));
  server.target_security_group_ids = {"sg-a", "sg-b"};
  EXPECT_EQ(launch_network(server, target), (LaunchNetwork{"subnet-own", {"sg-a", "sg-b"}, "ops"}));
  // With nothing set on either side the result is empty too, so no placeholder group such as an
  // empty string may slip into the list.
  EXPECT_EQ(launch_network(SourceServer{}, TargetConfig{}), LaunchNetwork{});
}

}  // namespace
}  // namespace varnmoor::inventory
