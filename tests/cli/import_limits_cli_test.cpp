// Values no server has, through `import` and `validate`: each is a warning,
// the value is left empty and not sized on, and validate reports the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "models/project.h"

namespace varnmoor::cli_test {
namespace {

// "boot=GB;disk-1=GB;..." of `count` disks of `size` GB each.
std::string disks_of(int count, const std::string& size) {
  // Disk 0 is written as boot, so the loop starts at 1 and `count` covers both: a count of 65
  // gives boot plus disk-1 to disk-64.
  std::string field = "boot=" + size;
  for (int i = 1; i < count; ++i) field += ";disk-" + std::to_string(i) + "=" + size;
  return field;
}

// Each row carries one bad value in an otherwise valid record, so its warning, stored values and
// validate message can be tied to that value alone. The warnings spell out CSV line numbers, so a
// row added or moved here shifts the numbers the rows after it must expect.
TEST_F(CliTest, ValuesNoServerHasAreWarnedLeftEmptyAndFlaggedByValidate) {
  struct Case {
    std::string host;
    std::string record;  // cpus,ram_gb,disks,method
    std::string warning;
    // The three values below are what the plan must hold after the import, with 0 standing for a
    // value left empty. The row with too many disks expects a single disk of size 0 and not an
    // empty list.
    int cpus;
    double ram_gb;
    std::vector<double> disk_sizes;
    std::string problem;  // what validate says of the server
  } cases[] = {
      {"many-cpus", "449,16,100,MGN",
       "line 2: 'many-cpus' has cpus='449', more than any server has (448 at most); the CPU count is left empty. "
       "Correct it in the inventory and import again.",
       0, 16.0, {100.0}, "many-cpus: CPU count unknown; MGN right-sizing will be unreliable."},
      {"mib-as-gib", "8,24577,100,MGN",
       "line 3: 'mib-as-gib' has ram_gb='24577', more memory than any server has (24576 GiB at most); the memory "
       "size is left empty. Correct it in the inventory and import again.",
       8, 0.0, {100.0},
       "mib-as-gib: memory size unknown; enter it in the inventory (Inventory tab) and right-size the server."},
      {"huge-disk", "8,16,boot=100;data=65537,MGN",
       "line 4: 'huge-disk' has disk 'data' of size_gb='65537', larger than any disk (65536 GB at most); its size "
       "is left empty. Correct it in the inventory and import again.",
       8, 16.0, {100.0, 0.0},
       "huge-disk: size of disk 'data' unknown; enter it in the inventory (Inventory tab) and right-size the "
       "server."},
      {"many-disks", "8,16," + disks_of(65, "10") + ",MGN",
       "line 5: 'many-disks' has disks='65', more disks than any server has (64 at most); the disks are left "
       "empty. Correct it in the inventory and import again.",
       8, 16.0, {0.0},
       "many-disks: size of disk 'disk-0' unknown; enter it in the inventory (Inventory tab) and right-size the "
       "server."},
      {"cpu-overflow", "99999999999,16,100,EC2", "line 6: out of range cpus='99999999999'", 0, 16.0, {100.0},
       "cpu-overflow: CPU count unknown; enter it in the inventory (Inventory tab) and right-size the server."},
      {"ram-overflow", "8,1e400,100,MGN", "line 7: out of range ram_gb='1e400'", 8, 0.0, {100.0},
       "ram-overflow: memory size unknown; enter it in the inventory (Inventory tab) and right-size the "
       "server."},
  };
  // At every limit exactly: the largest server there is, imported and sized as written
  // (larger than the catalogue's largest type, which validate says as it would of any).
  const std::string at_limits = "at-limits,448,24576," + disks_of(64, "65536") + ",MGN";
  std::string csv = "hostname,cpus,ram_gb,disks,method\n";
  for (const auto& c : cases) csv += c.host + "," + c.record + "\n";
  write("inventory.csv", csv + at_limits + "\n");

  const CliResult imported = cli({"import", "inventory.csv", "-o", "plan.json"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  std::string warnings;
  for (const auto& c : cases) warnings += "CSV: " + c.warning + "\n";
  EXPECT_EQ(imported.err.substr(0, warnings.size()), warnings) << "one warning per server, nothing of at-limits";
  EXPECT_EQ(imported.err.find("line 8"), std::string::npos) << imported.err;

  // Loaded before `target` runs on the plan, so the checks below see what the import alone stored,
  // including the instance type it chose.
  const MigrationProject project = MigrationProject::load(at("plan.json"));
  // Fatal, because the loop pairs servers with cases by index and back() is taken to be the server
  // at the limits.
  ASSERT_EQ(project.servers.size(), std::size(cases) + 1);
  ASSERT_EQ(cli({"target", "plan.json", "--simulated", "--bucket", "vm-images"}).status, 0);
  const CliResult validated = cli({"validate", "plan.json"});
  EXPECT_EQ(validated.status, 0) << "a warning, not a blocking problem: " << validated.out;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.host);
    const SourceServer& server = project.servers[i];
    EXPECT_EQ(server.hostname, c.host);
    EXPECT_EQ(server.cpus, c.cpus);
    EXPECT_EQ(server.ram_gb, c.ram_gb);
    std::vector<double> sizes;
    for (const auto& disk : server.disks) sizes.push_back(disk.size_gb);
    EXPECT_EQ(sizes, c.disk_sizes);
    // Disk sizes play no part here: huge-disk keeps 8 CPUs and 16 GB and must still get a type,
    // while mib-as-gib has its memory at 0 and must get none.
    const bool sized_on_cpu_and_memory = c.cpus > 0 && c.ram_gb > 0.0;
    EXPECT_EQ(server.target_instance_type.empty(), !sized_on_cpu_and_memory) << server.target_instance_type;
    EXPECT_NE(validated.out.find(c.problem + "\n"), std::string::npos) << validated.out;
  }
  // The sizes are whole numbers a double holds exactly, so plain equality works even for the total
  // of 64 * 65536 = 4194304 GB.
  const SourceServer& largest = project.servers.back();
  EXPECT_EQ(largest.cpus, 448);
  EXPECT_EQ(largest.ram_gb, 24576.0);
  EXPECT_EQ(largest.disks.size(), 64u);
  EXPECT_EQ(largest.total_disk_gb(), 64 * 65536.0);
  EXPECT_FALSE(largest.target_instance_type.empty());
  // Only the messages about unknown values are ruled out, since validate may still report
  // something else about this server.
  EXPECT_EQ(validated.out.find("at-limits: CPU count unknown"), std::string::npos) << validated.out;
  EXPECT_EQ(validated.out.find("at-limits: memory size unknown"), std::string::npos) << validated.out;
  EXPECT_EQ(validated.out.find("at-limits: size of disk"), std::string::npos) << validated.out;
}

}  // namespace
}  // namespace varnmoor::cli_test
