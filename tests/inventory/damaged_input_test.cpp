// Import of damaged and oversized inventories: stray quotes, negative counts,
// files of many line feeds, very wide headers and very long number cells.
#include <gtest/gtest.h>

#include <string>

#include "inventory/inventory_csv.h"

namespace varnmoor::inventory {
namespace {

const std::string SAMPLE_HEADER =
    "hostname,ip_address,server_type,hypervisor,os_name,os_version,architecture,cpus,ram_gb,disks,method,wave,"
    "priority,app_name,environment,notes\n";

ImportResult import_text(const std::string& text) { return import_csv(text, /*is_text=*/true); }

std::string sample_row(const std::string& host, const std::string& notes) {
  return host + ",10.0.0.1,Virtual,vmware,RHEL,8,x86_64,4,16,\"boot=50,/\",MGN,1,5,Billing,production," + notes;
}

bool mentions(const std::vector<std::string>& warnings, const std::string& text) {
  for (const auto& warning : warnings) {
    if (warning.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(DamagedCsv, StrayOpeningQuoteNamesTheLinesItSwallowed) {
  // Line 3's notes open a quote that is never closed on that line: it runs on
  // to the opening quote of line 4's disks value, and line 4 joins the row.
  const std::string text = SAMPLE_HEADER + sample_row("web-1", "ok") + "\n" + sample_row("web-2", "\"12 inch rack") +
                           "\n" + sample_row("web-3", "fine") + "\n" + sample_row("web-4", "") + "\n";
  const auto [servers, warnings, columns] = import_text(text);
  ASSERT_EQ(servers.size(), 3u);  // web-3 is inside web-2's row
  EXPECT_EQ(servers[0].hostname, "web-1");
  EXPECT_EQ(servers[2].hostname, "web-4");
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "line 3: a quoted field runs on from file line 3 over file line 4, which became part of "
                          "this row (is a closing double quote missing?); the row then had 7 extra field(s) and "
                          "could not be repaired confidently (best guess: 'disks'). Check the quotes in the CSV."}));
  EXPECT_FALSE(mentions(warnings, "repaired automatically"));
}

TEST(DamagedCsv, RunOnRecordsAfterBlankLinesCountFileLines) {
  // Record numbers skip blank lines, file lines do not: the warning tells the
  // operator where to look in the file.
  const std::string text = SAMPLE_HEADER + "\n\n" + sample_row("web-1", "\"first\nsecond\nthird\",x,y") + "\n";
  const auto [servers, warnings, columns] = import_text(text);
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].substr(0, 74),
            "line 2: a quoted field runs on from file line 4 over file lines 5 to 6, wh");
}

TEST(DamagedCsv, QuoteNeverClosedIsReportedEvenWithoutSurplusFields) {
  const std::string text = SAMPLE_HEADER + sample_row("web-1", "\"rack 12") + "\nweb-2\nweb-3\n";
  const auto [servers, warnings, columns] = import_text(text);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].notes, "rack 12\nweb-2\nweb-3");
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "line 2: a double quote in this row is never closed, so file lines 3 to 4 (the rest of "
                          "the file) became part of one of its fields. Close the quote in the CSV."}));
}

TEST(DamagedCsv, QuotedLineBreaksAloneAndOrdinaryRepairsStayAsTheyWere) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> warnings;
  } cases[] = {
      {"notes over two lines, quote closed", SAMPLE_HEADER + sample_row("a", "\"one\ntwo\"") + "\n", {}},
      {"unclosed quote on the last line swallows nothing", SAMPLE_HEADER + sample_row("a", "\"one"), {}},
      {"unquoted disks on one line",
       SAMPLE_HEADER + "a,10.0.0.1,Virtual,vmware,RHEL,8,x86_64,4,16,boot=50,/,MGN,1,5,Billing,production,\n",
       {"line 2: unquoted comma inside 'disks' shifted the row - repaired automatically. Quote the field "
        "(\"disks\") in the CSV to silence this."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [servers, warnings, columns] = import_text(c.text);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST(DamagedCsv, NegativeNumbersTakeTheDefaultWithAWarning) {
  const std::string header = "hostname,cpus,ram_gb,total_disk_gb,wave,priority\n";
  struct Case {
    std::string record;
    int cpus;
    double ram_gb;
    double disk_gb;
    int wave;
    int priority;
    std::vector<std::string> warnings;
  } cases[] = {
      {"a,-4,-16,-100,-2,-3", 2, 4.0, 0.0, 1, 5,
       {"line 2: negative cpus='-4', using the default 2", "line 2: negative ram_gb='-16', using the default 4",
        "line 2: negative total_disk_gb='-100', using the default 0",
        "line 2: negative wave='-2', using the default 1", "line 2: negative priority='-3', using the default 5"}},
      {"a,-0.5,-1 GB,\"-1,000\",,", 2, 4.0, 0.0, 1, 5,
       {"line 2: negative cpus='-0.5', using the default 2", "line 2: negative ram_gb='-1 GB', using the default 4",
        "line 2: negative total_disk_gb='-1,000', using the default 0"}},
      {"a,-0,0,0,0,0", 2, 4.0, 0.0, 1, 5, {}},
      {"a,8,32,500,2,1", 8, 32.0, 500.0, 2, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const auto [servers, warnings, columns] = import_text(header + c.record + "\n");
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].cpus, c.cpus);
    EXPECT_EQ(servers[0].ram_gb, c.ram_gb);
    EXPECT_EQ(servers[0].total_disk_gb(), c.disk_gb);
    EXPECT_EQ(servers[0].wave, c.wave);
    EXPECT_EQ(servers[0].priority, c.priority);
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST(LargeCsv, RoomFollowsTheRecordsNotTheLineFeeds) {
  // One server in a megabyte of line feeds: blank lines, or line breaks inside
  // one notes cell. Room for a server per line feed would be a gigabyte here
  // and tens of gigabytes for a 40 MB file.
  const std::string feeds(1 << 20, '\n');
  const std::string blank_lines = "hostname,notes\n" + feeds + "alpha,x\n";
  const std::string tall_cell = "hostname,notes\nalpha,\"" + feeds + "\"\n";
  for (const std::string* text : {&blank_lines, &tall_cell}) {
    const ImportResult result = import_text(*text);
    ASSERT_EQ(result.servers.size(), 1u);
    EXPECT_EQ(result.servers[0].hostname, "alpha");
    EXPECT_LT(result.servers.capacity(), 100u);
    EXPECT_TRUE(result.warnings.empty());
  }
}

TEST(LargeCsv, ManyRecordsAllArrive) {
  // The room is estimated from the records read so far; the estimate must
  // never lose or reorder one, however the record sizes change along the file.
  std::string text = "hostname,notes\n";
  for (int i = 0; i < 3000; ++i) text += "h" + std::to_string(i) + (i < 1000 ? ",x\n" : ",\"" + std::string(i % 97, 'n') + "\"\n");
  const ImportResult result = import_text(text);
  ASSERT_EQ(result.servers.size(), 3000u);
  for (int i = 0; i < 3000; i += 499) EXPECT_EQ(result.servers[std::size_t(i)].hostname, "h" + std::to_string(i));
  EXPECT_LE(result.servers.capacity(), 3000u * 8);
}

TEST(LargeCsv, WideHeaderKeepsTheLastOfRepeatedNamesAndFindsScoredColumns) {
  // 80,000 columns (40,000 names, each twice), hostname repeated at the far
  // end, the scored columns after it.
  std::string header = "hostname,", record = "first,";
  for (int i = 0; i < 80000; ++i) {
    header += "c" + std::to_string(i % 40000) + ",";
    record += "v,";
  }
  header += "hostname,server_type,method,cpus,disks\n";
  record += "second,Virtual,MGN,6,boot=50,/\n";  // the disks value is unquoted
  const auto [servers, warnings, columns] = import_text(header + record);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].hostname, "second");
  EXPECT_EQ(servers[0].cpus, 6);
  EXPECT_EQ(servers[0].disks.at(0).mount, "/");
  EXPECT_EQ(warnings, (std::vector<std::string>{"line 2: unquoted comma inside 'disks' shifted the row - repaired "
                                                "automatically. Quote the field (\"disks\") in the CSV to silence "
                                                "this."}));
}

TEST(LargeCsv, NumberCellsFullOfSeparatorsAndUnits) {
  // Megabytes of separators or units in one cell are removed in one pass.
  const std::string commas = "1" + std::string(2 << 20, ',') + "6";
  std::string units = "3";
  for (int i = 0; i < (1 << 19); ++i) units += "GB";
  const auto [servers, warnings, columns] =
      import_text("hostname,cpus,ram_gb\na,\"" + commas + "\"," + units + "\n");
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].cpus, 16);
  EXPECT_EQ(servers[0].ram_gb, 3.0);
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace varnmoor::inventory
