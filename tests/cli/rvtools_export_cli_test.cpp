// varnmoor-cli import of a realistic RVTools export: 500 VMs over two vCenters
// written by tests/fixtures/xlsx/make_rvtools_export.py (openpyxl) as a
// workbook and as CSV sheets, and a small export in an older export's
// column names. The generator's docstring says what each VM number is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <sstream>

#include "cli_fixture.h"
#include "models/project.h"

namespace varnmoor::cli_test {
namespace {

class RvtoolsExportCliTest : public CliTest {
 protected:
  // Writes an export of `vms` VMs (and the older one) into the scratch folder.
  void make_export(int vms) const {
    const std::string command = std::string(VARNMOOR_PYTHON3) + " " + VARNMOOR_SOURCE_DIR +
                                "/tests/fixtures/xlsx/make_rvtools_export.py " + std::to_string(vms) + " '" +
                                at("export").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Imports `source` (from the scratch folder) into `project`; the import's
  // standard error in `err`.
  void import(const std::string& source, MigrationProject& project, std::string& err) const {
    const std::string output = source.substr(0, source.find('/')) + "-" + std::to_string(++imports_) + ".json";
    const CliResult result = cli({"import", source, "-o", output});
    err = result.err;
    ASSERT_EQ(result.status, 0) << result.err;
    project = MigrationProject::load(at(output));
  }

  // Imports the workbook and the CSV sheets of the export in `folder`: both must
  // give the same servers.
  void import_both_ways(const std::string& folder, MigrationProject& workbook, std::string& workbook_err,
                        MigrationProject& sheets, std::string& sheets_err) const {
    ASSERT_NO_FATAL_FAILURE(import(folder + "/RVTools_export_all.xlsx", workbook, workbook_err));
    ASSERT_NO_FATAL_FAILURE(import(folder + "/csv", sheets, sheets_err));
    EXPECT_EQ(workbook.to_dict()["servers"], sheets.to_dict()["servers"]);
  }

  mutable int imports_ = 0;
};

// The closing count of each kind of warning, in the order the import gave them.
std::vector<std::string> warning_counts(const std::string& err) {
  std::vector<std::string> counts;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("RVTools: ") && line.find(" warning(s): ") != std::string::npos &&
        std::isdigit(static_cast<unsigned char>(line[9]))) {
      counts.push_back(line);
    }
  }
  return counts;
}

const SourceServer* server_named(const MigrationProject& project, const std::string& hostname) {
  const auto found = std::find_if(project.servers.begin(), project.servers.end(),
                                  [&](const SourceServer& server) { return server.hostname == hostname; });
  return found == project.servers.end() ? nullptr : &*found;
}

double used_gb(const SourceServer& server) {
  return std::accumulate(server.disks.begin(), server.disks.end(), 0.0,
                         [](double sum, const DiskSpec& disk) { return sum + disk.used_gb; });
}

// What a few VMs must become, by what the generator makes of their number.
struct ExpectedServer {
  const char* hostname;
  const char* why;
  const char* ip_address;
  int cpus;
  double ram_gb;
  const char* os_name;
  std::vector<double> disk_gb;
  double used_gb;                    // over all disks
  std::vector<const char*> mounts;   // per disk, when the guest's partitions name their disk
};

const ExpectedServer EXPECTED_SERVERS[] = {
    {"app0017", "FQDN, three disks, partitions by Disk Key", "10.11.0.27", 4, 32, "SUSE Linux Enterprise Server 15 SP4",
     {70, 200, 300}, 21.25 + 80 + 150, {"/,/boot", "/data1", "/data2"}},
    {"app0020", "three disks, partitions without Disk Key", "10.10.0.30", 2, 16, "SUSE Linux Enterprise Server 15 SP4",
     {100, 100, 200}, 30.25 + 40 + 100, {"", "", ""}},
    {"app0018", "short DNS name, Windows", "10.10.0.28", 8, 16, "Microsoft Windows Server 2019 Standard", {80}, 24,
     {"C:\\"}},
    {"vm-0019", "no DNS name: the VM name", "10.11.0.29", 16, 64, "Ubuntu 22.04.3 LTS", {90, 300}, 27.25 + 120,
     {"/,/boot", "/data1"}},
    {"app0014", "no primary address: vNetwork's second adapter", "10.10.0.24", 8, 64, "SUSE Linux Enterprise Server 15 SP4",
     {40, 300, 400}, 12.25 + 120 + 200, {"/,/boot", "/data1", "/data2"}},
    {"app0016", "IPv6 primary address: vNetwork's IPv4 one", "10.10.0.26", 2, 8, "Ubuntu 22.04.3 LTS", {60, 150},
     18.25 + 60, {"", ""}},
    {"vm-0011", "powered off: no guest data", "", 16, 128, "SUSE Linux Enterprise 15 (64-bit)", {80, 150, 250}, 0,
     {"", "", ""}},
};

TEST_F(RvtoolsExportCliTest, A500VmWorkbookAndItsCsvSheetsGiveTheSameServersAndWarnings) {
  make_export(500);
  MigrationProject workbook, sheets;
  std::string workbook_err, sheets_err;
  ASSERT_NO_FATAL_FAILURE(import_both_ways("export", workbook, workbook_err, sheets, sheets_err));

  // 500 VMs less 10 templates and 4 SRM placeholders.
  EXPECT_NE(workbook_err.find("Imported 486 server(s) from export/RVTools_export_all.xlsx"), std::string::npos)
      << workbook_err;
  ASSERT_EQ(workbook.servers.size(), 486u);
  // Nothing else is warned: a misread number ("16,384") or a join gone wrong
  // would add a kind of its own.
  const std::vector<std::string> expected_counts{
      "RVTools: 25 warning(s): VM '...' is powered off; imported, check that it is still needed before migrating it",
      "RVTools: 1 warning(s): VM '...' is in no row of vInfo; row skipped",
      "RVTools: 5 warning(s): host name '...' of VM '...' is also that of another VM; both imported, rename one so "
      "the servers can be told apart.",
      "RVTools: 1 warning(s): vInfo: 10 template(s) skipped",
      "RVTools: 1 warning(s): vInfo: 4 SRM placeholder VM(s) skipped",
  };
  EXPECT_EQ(warning_counts(workbook_err), expected_counts) << workbook_err;
  EXPECT_EQ(warning_counts(sheets_err), expected_counts) << sheets_err;
  for (const std::string& err : {workbook_err, sheets_err}) {
    EXPECT_NE(err.find("RVTools: vInfo row 12: VM 'vm-0011' is powered off; imported, check that it is still needed "
                       "before migrating it\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("RVTools: vInfo row 101: host name 'vm-0099' of VM 'vm-0099' is also that of another VM; both "
                       "imported, rename one so the servers can be told apart. The other is VM 'vm-0099' on vInfo "
                       "row 100.\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("VM 'vm-created-during-export' is in no row of vInfo; row skipped\n"), std::string::npos) << err;
  }

  for (const ExpectedServer& expected : EXPECTED_SERVERS) {
    SCOPED_TRACE(std::string(expected.hostname) + ": " + expected.why);
    const SourceServer* server = server_named(workbook, expected.hostname);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->ip_address, expected.ip_address);
    EXPECT_EQ(server->cpus, expected.cpus);
    EXPECT_DOUBLE_EQ(server->ram_gb, expected.ram_gb);
    EXPECT_EQ(server->os_name, expected.os_name);
    EXPECT_EQ(server->server_type, ServerType::VIRTUAL);
    EXPECT_FALSE(server->target_instance_type.empty());  // right-sized
    ASSERT_EQ(server->disks.size(), expected.disk_gb.size());
    for (std::size_t d = 0; d < server->disks.size(); ++d) {
      EXPECT_EQ(server->disks[d].name, "Hard disk " + std::to_string(d + 1));
      EXPECT_DOUBLE_EQ(server->disks[d].size_gb, expected.disk_gb[d]);
      EXPECT_EQ(server->disks[d].mount, expected.mounts[d]);
    }
    EXPECT_NEAR(used_gb(*server), expected.used_gb, 1e-9);
  }
  // Without disk keys the used space is shared out by disk size.
  const SourceServer& spread = *server_named(workbook, "app0020");
  EXPECT_DOUBLE_EQ(spread.disks[0].used_gb, spread.disks[1].used_gb);
  EXPECT_DOUBLE_EQ(spread.disks[2].used_gb, 2 * spread.disks[0].used_gb);

  // VM 17 with where it runs in its notes; the same VM name in both vCenters
  // gives two servers, each joined to its own vCenter's rows.
  EXPECT_EQ(server_named(workbook, "app0017")->notes,
            "vCenter vcsa01.corp.example; datacenter DC-East; cluster DC-East-Cluster2; host esx02.dc-east.corp.example");
  std::vector<const SourceServer*> twins;
  for (const auto& server : workbook.servers) {
    if (server.hostname == "vm-0099") twins.push_back(&server);
  }
  ASSERT_EQ(twins.size(), 2u);
  EXPECT_EQ(twins[0]->ip_address, "10.11.0.109");
  EXPECT_EQ(twins[1]->ip_address, "10.10.0.110");
  EXPECT_NE(twins[0]->notes.find("vcsa01.corp.example"), std::string::npos);
  EXPECT_NE(twins[1]->notes.find("vcsa02.corp.example"), std::string::npos);
  EXPECT_EQ(twins[1]->disks.size(), 2u);  // VM 100's own disks, not VM 99's one

  for (const auto& server : workbook.servers) {
    EXPECT_FALSE(server.hostname.starts_with("tmpl-")) << server.hostname;
    EXPECT_NE(server.hostname, "vm-0003") << "an SRM placeholder was imported";
  }
}

// Sizes in "MB" columns, no "Primary IP Address" (every address from vNetwork's
// "IP Address"), VMs joined by "VM ID" alone, partitions without Disk Key.
TEST_F(RvtoolsExportCliTest, AnOlderExportsColumnNamesAreRead) {
  make_export(1);
  MigrationProject workbook, sheets;
  std::string workbook_err, sheets_err;
  ASSERT_NO_FATAL_FAILURE(import_both_ways("export/older", workbook, workbook_err, sheets, sheets_err));

  ASSERT_EQ(workbook.servers.size(), 11u);
  const std::vector<std::string> expected_counts{
      "RVTools: 2 warning(s): VM '...' is powered off; imported, check that it is still needed before migrating it",
      "RVTools: 1 warning(s): vInfo: 1 template(s) skipped",
  };
  EXPECT_EQ(warning_counts(workbook_err), expected_counts) << workbook_err;
  EXPECT_EQ(warning_counts(sheets_err), expected_counts) << sheets_err;

  const SourceServer* multi_disk = server_named(workbook, "app0002");
  ASSERT_NE(multi_disk, nullptr);
  EXPECT_EQ(multi_disk->ip_address, "10.10.0.12");
  EXPECT_DOUBLE_EQ(multi_disk->ram_gb, 64);
  ASSERT_EQ(multi_disk->disks.size(), 3u);
  EXPECT_DOUBLE_EQ(multi_disk->total_disk_gb(), 60 + 200 + 300);
  EXPECT_NEAR(used_gb(*multi_disk), 18.25 + 80 + 150, 1e-9);
  EXPECT_EQ(server_named(workbook, "app0004")->ip_address, "10.10.0.14");  // the second adapter's
  // Powered off: the configuration file's OS, no address.
  const SourceServer* off = server_named(workbook, "legacy-03");
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->os_name, "Microsoft Windows Server 2019 (64-bit)");
  EXPECT_EQ(off->ip_address, "");
  EXPECT_DOUBLE_EQ(off->total_disk_gb(), 70);
}

}  // namespace
}  // namespace varnmoor::cli_test
