#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/field_rules.h"
#include "inventory/inventory_csv.h"
#include "inventory/server_limits.h"

namespace varnmoor::inventory {
namespace {

// The check another import calls with its own prefix: every value past its
// limit warned, in the import's form, and left empty; the rest kept.
TEST(ServerLimits, EachValuePastItsLimitIsWarnedAndLeftEmpty) {
  SourceServer server;
  server.hostname = "vm-7";
  server.cpus = 1000;
  server.ram_gb = 16384.5 * 1024;
  server.disks = {{.name = "boot", .size_gb = 100, .boot = true}, {.name = "data", .size_gb = 1e9, .mount = "/d"}};
  ASSERT_FALSE(within_server_limits(server));
  std::vector<std::string> warnings{"earlier"};
  check_server_limits(server, "vInfo row 7", warnings);
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "earlier",
                "vInfo row 7: 'vm-7' has cpus='1000', more than any server has (448 at most); the CPU count is left "
                "empty. Correct it in the inventory and import again.",
                "vInfo row 7: 'vm-7' has ram_gb='16777728', more memory than any server has (24576 GiB at most); "
                "the memory size is left empty. Correct it in the inventory and import again.",
                "vInfo row 7: 'vm-7' has disk 'data' of size_gb='1000000000', larger than any disk (65536 GB at "
                "most); its size is left empty. Correct it in the inventory and import again."}));
  EXPECT_EQ(server.cpus, 0);
  EXPECT_EQ(server.ram_gb, 0.0);
  EXPECT_EQ(server.disks, (std::vector<DiskSpec>{{.name = "boot", .size_gb = 100, .boot = true},
                                                 {.name = "data", .size_gb = 0, .mount = "/d"}}));
  // Once left empty, the server is within the limits: a second check says nothing.
  EXPECT_TRUE(within_server_limits(server));
  check_server_limits(server, "vInfo row 7", warnings);
  EXPECT_EQ(warnings.size(), 4u);
}

TEST(ServerLimits, ATotalDiskTooLargeToReadLeavesOneDiskOfUnknownSize) {
  const ImportResult result = import_csv("hostname,total_disk_gb,wave\nh,1e400,1e400\n", /*is_text=*/true);
  EXPECT_EQ(result.warnings, (std::vector<std::string>{"line 2: out of range total_disk_gb='1e400'",
                                                       "line 2: out of range wave='1e400'"}));
  ASSERT_EQ(result.servers.size(), 1u);
  EXPECT_EQ(result.servers[0].disks, (std::vector<DiskSpec>{{.name = "disk-0", .size_gb = 0, .boot = true}}));
  EXPECT_EQ(result.servers[0].wave, 1);  // no size: the default, as for one that does not parse
}

TEST(ServerLimits, NumbersTooLargeToReadAreToldFromNonNumbers) {
  for (const char* too_large : {"1e400", "-1e400", "1,000e400", "9e999 GB", "1e308TB", ".5e309"}) {
    EXPECT_TRUE(number_field_too_large(too_large)) << too_large;
  }
  for (const char* other : {"", "four", "1e", "1e-400", "99999999999", "16gb", "e400", "1e400x", "inf"}) {
    EXPECT_FALSE(number_field_too_large(other)) << other;
  }
}

}  // namespace
}  // namespace varnmoor::inventory
