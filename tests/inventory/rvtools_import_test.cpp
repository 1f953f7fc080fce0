/*
 * Checks how the sheets of an RVTools export become inventory servers. The path has three steps:
 * rvtools_csv_files picks the files, read_rvtools_csv_sheets turns them into tables, and
 * import_rvtools builds servers from vInfo and adds disks, partitions and addresses from the other
 * sheets. Many tests skip the first two steps and parse sheets from text, so that a single cell or
 * join can be tried alone. Sizes go in as MB or MiB and come out divided by 1024.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "inventory/rvtools_import.h"
#include "inventory/rvtools_sheets.h"
#include "util/file_io.h"

namespace varnmoor::inventory {
namespace {

namespace fs = std::filesystem;

// The build supplies the source folder as a macro, so the fixture is found whatever directory the
// tests are started from.
const fs::path FIXTURE = fs::path(VARNMOOR_SOURCE_DIR) / "tests/fixtures/rvtools";

// Parses a sheet from text; the last argument is the name that errors give for the source, as the
// wide.csv check at the end shows.
SheetTable sheet(std::string name, std::string_view csv) { return read_csv_sheet(std::move(name), csv, "test"); }

// Has no boot member, because expect_disks derives that from the position in the list.
struct ExpectedDisk {
  std::string name;
  double size_gb;
  double used_gb;
  std::string mount;
};

void expect_disks(const SourceServer& server, const std::vector<ExpectedDisk>& expected) {
  // Stops before the loop would index past the shorter list. A fatal assertion leaves only this
  // helper, so the calling test goes on with its next server.
  ASSERT_EQ(server.disks.size(), expected.size()) << server.hostname;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(server.hostname + " disk " + std::to_string(i));
    EXPECT_EQ(server.disks[i].name, expected[i].name);
    EXPECT_DOUBLE_EQ(server.disks[i].size_gb, expected[i].size_gb);
    EXPECT_DOUBLE_EQ(server.disks[i].used_gb, expected[i].used_gb);
    EXPECT_EQ(server.disks[i].mount, expected[i].mount);
    // The first disk of a server is the boot disk and no other one is.
    EXPECT_EQ(server.disks[i].boot, i == 0);
  }
}

// The fixture export: templates and a placeholder, a powered-off VM, multi-disk
// VMs with partitions, FQDN and short DNS names, a missing and an IPv6 primary
// address, one VM name in two vCenters, a row without a VM name and a disk of
// a VM vInfo does not list.
TEST(RvtoolsImport, ExportFolderGivesOneServerPerVm) {
  const auto files = rvtools_csv_files({{FIXTURE.string()}});
  ASSERT_EQ(files.size(), 4u);  // the vHost sheet is not read
  const ImportResult result = import_rvtools(read_rvtools_csv_sheets(files));
  ASSERT_EQ(result.servers.size(), 4u);
  struct Expected {
    std::string hostname, ip, os, notes;
    int cpus;
    double ram_gb;
    std::vector<ExpectedDisk> disks;
  } expected[] = {
      {"web01", "10.0.0.11", "Ubuntu 22.04.3 LTS",
       "vCenter vc1.corp.example; datacenter DC1; cluster Prod; host esx01.corp.example", 2, 4.0,
       {{"Hard disk 1", 20, 8, "/"}, {"Hard disk 2", 40, 15, "/var/www,/srv"}}},
      // No primary address: the first IPv4 one vNetwork lists, after an IPv6 one.
      {"db01", "10.0.0.12", "Red Hat Enterprise Linux 8 (64-bit)",
       "vCenter vc1.corp.example; datacenter DC1; cluster Prod; host esx02.corp.example", 8, 32.0,
       {{"Hard disk 1", 50, 25, "/"}, {"Hard disk 2", 150, 100, "/u01"}}},
      // The same name in another vCenter: joined by its UUID, an IPv6 primary
      // address replaced by vNetwork's IPv4 one, no vDisk rows.
      {"db01", "10.1.0.5", "Red Hat Enterprise Linux 8 (64-bit)",
       "vCenter vc2.dr.example; datacenter DC2; cluster DR; host esx91.dr.example", 4, 16.0,
       {{"disk-0", 100, 50, ""}}},
      {"old-app", "10.0.0.40", "Microsoft Windows Server 2016 (64-bit)",
       "vCenter vc1.corp.example; datacenter DC1; cluster Legacy; host esx03.corp.example", 1, 1.0,
       {{"disk-0", 40, 0, ""}}},
  };
  // Servers are expected in the order of their vInfo rows. That is what tells the two db01 entries
  // apart, as their host names are equal.
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const SourceServer& server = result.servers[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(server.hostname, expected[i].hostname);
    EXPECT_EQ(server.ip_address, expected[i].ip);
    EXPECT_EQ(server.os_name, expected[i].os);
    EXPECT_EQ(server.notes, expected[i].notes);
    EXPECT_EQ(server.cpus, expected[i].cpus);
    EXPECT_DOUBLE_EQ(server.ram_gb, expected[i].ram_gb);
    EXPECT_EQ(server.server_type, ServerType::VIRTUAL);
    EXPECT_EQ(server.hypervisor, "VMware vSphere/ESXi");
    expect_disks(server, expected[i].disks);
  }
  // The whole list is compared, so the order counts: messages about single rows first, then the
  // name clash, then the totals of skipped rows. Row numbers include the header as row 1. The
  // clash is reported once, on the later of the two rows, and refers back to the earlier.
  const std::vector<std::string> warnings{
      "vInfo row 7: VM 'old-app' is powered off; imported, check that it is still needed before migrating it",
      "vInfo row 8: no VM name; row skipped",
      "vDisk row 7: VM 'ghost' is in no row of vInfo; row skipped",
      "vInfo row 4: host name 'db01' of VM 'db01' is also that of another VM; both imported, rename one so the "
      "servers can be told apart. The other is VM 'db01' on vInfo row 3.",
      "vInfo: 1 template(s) skipped",
      "vInfo: 1 SRM placeholder VM(s) skipped",
  };
  EXPECT_EQ(result.warnings, warnings);
}

// Older exports: sizes in "MB" columns, no "Primary IP Address", no UUID or
// disk keys. VMs are joined by VM ID and vCenter, and a VM's used space is
// spread over its disks by their size.
TEST(RvtoolsImport, OlderExportsColumnNames) {
  const std::vector<SheetTable> sheets{
      sheet("vInfo",
            "VM,Powerstate,Template,CPUs,Memory,Provisioned MB,In Use MB,VM ID,VI SDK Server\n"
            "app,poweredOn,False,4,8192,\"3,072\",1024,vm-1,vc1\n"
            "app,poweredOn,False,2,4096,\"2,048\",1024,vm-2,vc1\n"),
      sheet("vDisk",
            "VM,Disk,Capacity MB,VM ID,VI SDK Server\n"
            "app,Hard disk 1,\"1,024\",vm-1,vc1\n"
            "app,Hard disk 2,\"3,072\",vm-1,vc1\n"),
      sheet("vPartition",
            "VM,Disk,Capacity MB,Consumed MB,VM ID,VI SDK Server\n"
            "app,/,1000,512,vm-1,vc1\n"
            "app,/data,3000,\"1,536\",vm-1,vc1\n"
            "app,/,2000,1024,vm-2,vc1\n"),
      sheet("vNetwork",
            "VM,IP Address,VM ID,VI SDK Server\n"
            "app,\"fe80::2, 192.168.7.20\",vm-1,vc1\n"),
  };
  const ImportResult result = import_rvtools(sheets);
  ASSERT_EQ(result.servers.size(), 2u);
  // One cell may list several addresses; the IPv4 one is taken even though an IPv6 one stands
  // before it.
  EXPECT_EQ(result.servers[0].ip_address, "192.168.7.20");
  EXPECT_EQ(result.servers[0].cpus, 4);
  EXPECT_DOUBLE_EQ(result.servers[0].ram_gb, 8.0);
  // The used space comes from the partitions: 512 + 1536 = 2048 MB, or 2 GB, and not from In Use
  // MB, which says 1 GB. The disks of 1 and 3 GB share it in that ratio, giving 0.5 and 1.5. The
  // mounts stay empty, since nothing in these sheets ties a partition to a disk.
  expect_disks(result.servers[0], {{"Hard disk 1", 1, 0.5, ""}, {"Hard disk 2", 3, 1.5, ""}});
  EXPECT_EQ(result.servers[1].ip_address, "");
  // The second VM has no vDisk row, so its 2,048 provisioned MB become one disk of 2 GB.
  expect_disks(result.servers[1], {{"disk-0", 2, 1, ""}});
}

// One vInfo row at a time: which cell gives which field, and the warnings of
// cells it cannot use.
TEST(RvtoolsImport, VinfoCells) {
  constexpr std::string_view HEADER =
      "VM,DNS Name,Primary IP Address,CPUs,Memory,OS according to the configuration file,"
      "OS according to the VMware Tools,Total disk capacity MiB,Provisioned MiB\n";
  // The host name is the DNS name up to its first dot with its case kept, but a localhost name or
  // an address there gives way to the VM name. The system reported by VMware Tools goes before the
  // configured one, and the total disk capacity before the provisioned size. CPU and memory cells
  // fail in two ways: text or a negative number leaves the default of 2 CPUs or 4 GB, while a
  // number too large to be real leaves 0.
  struct Case {
    std::string row;
    std::string hostname, ip, os;
    int cpus;
    double ram_gb;
    double disk_gb;
    std::string warning;  // empty for none
  } cases[] = {
      {"vm1,App01.Corp.Example,10.1.1.1,2,\"16,384\",Cfg OS,Tools OS,\"10,240\",", "App01", "10.1.1.1", "Tools OS", 2,
       16, 10, ""},
      {"vm1,app01,,4,2048,Cfg OS,,,\"5,120\"", "app01", "", "Cfg OS", 4, 2, 5, ""},
      {"vm1,localhost.localdomain,2001:db8::1,2,1024,,,1024,", "vm1", "2001:db8::1", "Unknown", 2, 1, 1, ""},
      {"vm1,10.1.1.9,,2,1024,,,1024,", "vm1", "", "Unknown", 2, 1, 1, ""},
      {"vm1,,,many,1024,,,1024,", "vm1", "", "Unknown", 2, 1, 1, "vInfo row 2: non-numeric CPUs='many'"},
      {"vm1,,,99999999999,1024,,,1024,", "vm1", "", "Unknown", 0, 1, 1,
       "vInfo row 2: out of range CPUs='99999999999'"},
      {"vm1,,,2,-512,,,1024,", "vm1", "", "Unknown", 2, 4, 1, "vInfo row 2: negative Memory='-512'"},
      {"vm1,,,2,1024,,,,", "vm1", "", "Unknown", 2, 1, 0, "vInfo row 2: no disk size for VM 'vm1' in vDisk or vInfo"},
      {"vm1,,,2,4.9e-324,,,1024,", "vm1", "", "Unknown", 2, 4, 1, ""},  // no memory left once read as GiB
      // Values no server has: left empty, never sized on.
      {"vm1,,,449,1024,,,1024,", "vm1", "", "Unknown", 0, 1, 1,
       "vInfo row 2: 'vm1' has cpus='449', more than any server has (448 at most); the CPU count is left empty. "
       "Correct it in the inventory and import again."},
      {"vm1,,,2,\"33,554,432\",,,1024,", "vm1", "", "Unknown", 2, 0, 1,
       "vInfo row 2: 'vm1' has ram_gb='32768', more memory than any server has (24576 GiB at most); the memory "
       "size is left empty. Correct it in the inventory and import again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Each sheet has a single data row, which is why the warnings all speak of row 2. For the
    // memory limit, 33,554,432 MiB / 1024 = 32768 GiB, which is above 24576.
    const ImportResult result = import_rvtools({sheet("vInfo", std::string(HEADER) + c.row + "\n")});
    ASSERT_EQ(result.servers.size(), 1u);
    const SourceServer& server = result.servers[0];
    EXPECT_EQ(server.hostname, c.hostname);
    EXPECT_EQ(server.ip_address, c.ip);
    EXPECT_EQ(server.os_name, c.os);
    EXPECT_EQ(server.cpus, c.cpus);
    EXPECT_DOUBLE_EQ(server.ram_gb, c.ram_gb);
    EXPECT_DOUBLE_EQ(server.total_disk_gb(), c.disk_gb);
    EXPECT_EQ(result.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
  }
}

// VM names repeat: without a UUID or an ID a row of another sheet that names
// one of two VMs of a vCenter is not given to either of them.
TEST(RvtoolsImport, RowsNamingSeveralVmsAreNotJoined) {
  // Two of the three VMs called app belong to vc1, so the 9216 MiB row could mean either. In vc2
  // the name is unique, and the join by name and vCenter works there.
  const ImportResult result = import_rvtools({
      sheet("vInfo", "VM,Powerstate,CPUs,Memory,Provisioned MiB,VI SDK Server\n"
                     "app,poweredOn,2,1024,2048,vc1\napp,poweredOn,2,1024,4096,vc1\napp,poweredOn,2,1024,1024,vc2\n"),
      sheet("vDisk", "VM,Capacity MiB,VI SDK Server\napp,9216,vc1\napp,8192,vc2\n"),
  });
  ASSERT_EQ(result.servers.size(), 3u);
  // The first two keep their provisioned sizes, 2048 and 4096 MiB, as their vDisk row was skipped.
  // The third takes 8 GB from vDisk in place of the 1 GB in vInfo.
  EXPECT_DOUBLE_EQ(result.servers[0].total_disk_gb(), 2);
  EXPECT_DOUBLE_EQ(result.servers[1].total_disk_gb(), 4);
  EXPECT_DOUBLE_EQ(result.servers[2].total_disk_gb(), 8);
  // Only the first warning matters here; the equal host names may well add others after it.
  ASSERT_GE(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0],
            "vDisk row 2: VM 'app' names several VMs of vInfo (export \"VM UUID\" to tell them apart); row skipped");
}

// Three ways to lack a usable vInfo: no sheets at all, only another sheet, or a vInfo without a VM
// column. Each is an error and not an empty result, so it cannot be mistaken for an export without
// VMs.
TEST(RvtoolsImport, WithoutVinfoNothingIsImported) {
  EXPECT_THROW(import_rvtools({}), std::runtime_error);
  EXPECT_THROW(import_rvtools({sheet("vDisk", "VM,Capacity MiB\na,1024\n")}), std::runtime_error);
  EXPECT_THROW(import_rvtools({sheet("vInfo", "Name,CPUs\na,2\n")}), std::runtime_error);
}

// A sheet is known by its column names, in any case, and an empty result means none of the four.
// VM, Disk and a capacity appear in both vDisk and vPartition; in these cases the consumed size
// marks the partitions.
TEST(RvtoolsSheets, RecognisedByHeader) {
  struct Case {
    std::vector<std::string> header;
    std::string_view sheet;
  } cases[] = {
      {{"VM", "Powerstate", "Template", "CPUs", "Memory"}, VINFO_SHEET},
      {{"vm", "powerstate", "cpus", "memory"}, VINFO_SHEET},
      {{"VM", "Host", "Memory", "Disks"}, ""},  // too few columns only vInfo has
      {{"hostname", "VM", "CPUs", "Memory", "Powerstate"}, ""},  // an inventory CSV
      {{"hostname", "ip_address", "cpus", "ram_gb", "disks"}, ""},
      {{"VM", "Disk", "Disk Key", "Capacity MiB"}, VDISK_SHEET},
      {{"VM", "Disk", "Capacity MB", "Consumed MB"}, VPARTITION_SHEET},
      {{"VM", "Adapter", "IPv4 Address"}, VNETWORK_SHEET},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.front() + "," + c.header.back());
    EXPECT_EQ(rvtools_sheet_of_header(c.header), c.sheet);
    EXPECT_EQ(looks_like_rvtools_vinfo(c.header), c.sheet == VINFO_SHEET);
  }
}

// Works in a temporary folder of its own, because choosing files depends on what a folder contains
// and what the files are called.
class RvtoolsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder_template[] = "/tmp/varnmoor-rvtools-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder_ = folder_template;
  }
  void TearDown() override { fs::remove_all(folder_); }
  // Returns the full path as a string, ready to be passed to rvtools_csv_files.
  std::string write(const std::string& name, std::string_view text) const {
    write_file_atomic(folder_ / name, text);
    return (folder_ / name).string();
  }
  fs::path folder_;
};

TEST_F(RvtoolsFilesTest, AVinfoCsvByItsHeaderAndTheOtherSheetsBesideIt) {
  const std::string vinfo = write("export.csv", "\xEF\xBB\xBFVM,Powerstate,CPUs,Memory\nweb,poweredOn,2,2048\n");
  const std::string disks = write("disks.csv", "VM,Disk,Capacity MiB\nweb,Hard disk 1,3072\n");
  const std::string inventory = write("fleet.csv", "hostname,ip_address,cpus,ram_gb\nweb,10.0.0.1,2,4\n");
  // export.csv does not have a name RVTools gives, so it is accepted for its header alone, and the
  // byte order mark in front of VM does not get in the way.
  EXPECT_EQ(rvtools_csv_files({{vinfo}}).size(), 1u);
  EXPECT_TRUE(rvtools_csv_files({{inventory}}).empty());
  // A vDisk file alone is not enough to count as an export. The same file is accepted two steps
  // below, where a vInfo file is given with it.
  EXPECT_TRUE(rvtools_csv_files({{disks}}).empty());
  // A folder is searched by file name and not by header, so export.csv is not found this way
  // although it was accepted when named directly.
  EXPECT_TRUE(rvtools_csv_files({{folder_.string()}}).empty());  // no RVTools_tab*.csv there
  const auto sheets = read_rvtools_csv_sheets(rvtools_csv_files({{vinfo, disks}}));
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0].name, "vInfo");
  EXPECT_EQ(sheets[1].name, "vDisk");
  const ImportResult result = import_rvtools(sheets);
  ASSERT_EQ(result.servers.size(), 1u);
  EXPECT_DOUBLE_EQ(result.servers[0].total_disk_gb(), 3);
}

TEST_F(RvtoolsFilesTest, HostileSheetsAreRefused) {
  // The file has the name RVTools uses, so it is the byte that is not UTF-8 which has to cause the
  // error. The two calls are checked as one; either may throw.
  const std::string latin1 = write("RVTools_tabvInfo.csv", "VM,Powerstate,CPUs,Memory\ncaf\xE9,poweredOn,2,2048\n");
  EXPECT_THROW(read_rvtools_csv_sheets(rvtools_csv_files({{latin1}})), std::runtime_error);
  // As many commas as the limit allows columns, followed by one more cell, make a row exactly one
  // column too wide.
  const std::string wide = std::string(MAX_SHEET_COLUMNS, ',') + "x\n";  // 1025 columns
  EXPECT_THROW(read_csv_sheet("vInfo", wide, "wide.csv"), std::runtime_error);
  try {
    // The header has a single column here, so this shows that the limit applies to data rows as
    // well. The message has to name the file, the row and the width, so that the row can be found.
    read_csv_sheet("vInfo", "VM\n" + wide, "wide.csv");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("wide.csv: its row 2 has 1025 columns"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace varnmoor::inventory
