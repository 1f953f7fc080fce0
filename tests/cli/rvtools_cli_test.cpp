// varnmoor-cli import of an RVTools export saved as CSV sheets.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "cli_fixture.h"
#include "models/project.h"

namespace varnmoor::cli_test {
namespace {

const fs::path EXPORT = fs::path(VARNMOOR_SOURCE_DIR) / "tests/fixtures/rvtools";

std::vector<std::string> hostnames(const MigrationProject& project) {
  std::vector<std::string> names;
  for (const auto& server : project.servers) names.push_back(server.hostname);
  return names;
}

class RvtoolsCliTest : public CliTest {};

TEST_F(RvtoolsCliTest, AFolderAListOfSheetsAndAVinfoCsvGiveTheSameServers) {
  const CliResult folder = cli({"import", EXPORT.string(), "-o", "folder.json"});
  ASSERT_EQ(folder.status, 0) << folder.err;
  const MigrationProject from_folder = MigrationProject::load(at("folder.json"));
  const std::vector<std::string> expected{"web01", "db01", "db01", "old-app"};
  EXPECT_EQ(hostnames(from_folder), expected);
  // Memory read in MiB and right-sized as such; disks from vDisk.
  EXPECT_EQ(from_folder.servers[1].target_instance_type, "m6i.2xlarge");
  EXPECT_DOUBLE_EQ(from_folder.servers[1].total_disk_gb(), 200);
  // Warnings as the CSV import prints them, counted by kind without their rows.
  EXPECT_NE(folder.err.find("RVTools: vInfo row 8: no VM name; row skipped\n"), std::string::npos) << folder.err;
  EXPECT_NE(folder.err.find("RVTools: 1 warning(s): no VM name; row skipped\n"), std::string::npos) << folder.err;
  EXPECT_NE(folder.err.find("RVTools: vInfo: 1 template(s) skipped\n"), std::string::npos) << folder.err;
  EXPECT_NE(folder.err.find("Imported 4 server(s) from " + EXPORT.string()), std::string::npos) << folder.err;

  const CliResult listed = cli({"import", (EXPORT / "RVTools_tabvInfo.csv").string(),
                                (EXPORT / "RVTools_tabvDisk.csv").string(), "-o", "listed.json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const MigrationProject from_list = MigrationProject::load(at("listed.json"));
  EXPECT_EQ(hostnames(from_list), expected);
  EXPECT_DOUBLE_EQ(from_list.servers[1].total_disk_gb(), 200);

  // vInfo alone, under any name: disks of its totals.
  fs::copy_file(EXPORT / "RVTools_tabvInfo.csv", at("vcenter.csv"));
  const CliResult single = cli({"import", "vcenter.csv", "-o", "single.json"});
  ASSERT_EQ(single.status, 0) << single.err;
  const MigrationProject from_vinfo = MigrationProject::load(at("single.json"));
  EXPECT_EQ(hostnames(from_vinfo), expected);
  EXPECT_DOUBLE_EQ(from_vinfo.servers[1].ram_gb, 32);
  EXPECT_DOUBLE_EQ(from_vinfo.servers[1].total_disk_gb(), 200);
}

// The same export as the workbook the export tool writes (made here by openpyxl,
// numbers as numbers) gives the same project as its CSV sheets.
TEST_F(RvtoolsCliTest, TheExportsWorkbookGivesWhatItsCsvSheetsGive) {
  const std::string python = VARNMOOR_PYTHON3;
  std::string command =
      python + " " + VARNMOOR_SOURCE_DIR + "/tests/fixtures/xlsx/sheets_to_workbook.py " + at("export.xlsx").string();
  for (const char* sheet : {"vInfo", "vDisk", "vPartition", "vNetwork", "vHost"}) {
    command += " " + (EXPORT / (std::string("RVTools_tab") + sheet + ".csv")).string();
  }
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const CliResult from_sheets = cli({"import", EXPORT.string(), "-o", "sheets.json"});
  ASSERT_EQ(from_sheets.status, 0) << from_sheets.err;
  const CliResult from_workbook = cli({"import", "export.xlsx", "-o", "workbook.json"});
  ASSERT_EQ(from_workbook.status, 0) << from_workbook.err;
  EXPECT_EQ(MigrationProject::load(at("workbook.json")).to_dict()["servers"],
            MigrationProject::load(at("sheets.json")).to_dict()["servers"]);
  EXPECT_NE(from_workbook.err.find("RVTools: vInfo: 1 template(s) skipped\n"), std::string::npos) << from_workbook.err;
  EXPECT_NE(from_workbook.err.find("Imported 4 server(s) from export.xlsx"), std::string::npos) << from_workbook.err;

  // A workbook that is no RVTools export says so, and nothing is written.
  const std::string other = python + " -c \"import openpyxl; b = openpyxl.Workbook(); b.active.title = 'Budget'; "
                            "b.active.append(['a', 1]); b.save('" + at("other.xlsx").string() + "')\"";
  ASSERT_EQ(std::system(other.c_str()), 0);
  const CliResult refused = cli({"import", "other.xlsx", "-o", "other.json"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("no vInfo sheet"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(at("other.json")));
}

TEST_F(RvtoolsCliTest, SeveralFilesMustBeTheSheetsOfAnExport) {
  ASSERT_EQ(cli({"sample", "fleet.csv"}).status, 0);
  ASSERT_EQ(cli({"sample", "more.csv"}).status, 0);
  const CliResult two = cli({"import", "fleet.csv", "more.csv"});
  EXPECT_EQ(two.status, 2);
  EXPECT_NE(two.err.find("got 'more.csv' as well; several files are read only as the CSV sheets of one RVTools "
                         "export"),
            std::string::npos)
      << two.err;
  // One inventory CSV imports as before, from a pipe too: nothing of it is
  // read ahead to tell what it is.
  const CliResult one = cli({"import", "fleet.csv", "-o", "plan.json"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(MigrationProject::load(at("plan.json")).servers.size(), 10u);
  const std::string command = "cd '" + folder_.string() + "' && '" VARNMOOR_CLI "' import /dev/stdin -o piped.json";
  FILE* pipe = ::popen(command.c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  const std::string csv = file("fleet.csv");
  EXPECT_EQ(std::fwrite(csv.data(), 1, csv.size(), pipe), csv.size());
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(MigrationProject::load(at("piped.json")).servers.size(), 10u);
}

}  // namespace
}  // namespace varnmoor::cli_test
