/*
 * Checks the inventory CSV in both directions: text or a file goes through import_csv, which gives
 * servers, warnings and the recognised columns, and servers go out again through export_csv or
 * to_csv_text. Most tests build a small CSV in memory and compare whole warning texts, so a change
 * of wording or of order in the importer shows up here. The tests that touch the disk share a
 * fixture that gives each of them a folder of its own. The built-in sample ties the parts
 * together: it is rebuilt field by field, imported, written to a file and imported again.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "inventory/inventory_csv.h"
#include "util/file_io.h"

namespace varnmoor::inventory {
namespace {

namespace fs = std::filesystem;

const std::string SAMPLE_HEADER =
    "hostname,ip_address,server_type,hypervisor,os_name,os_version,architecture,cpus,ram_gb,disks,method,wave,"
    "priority,app_name,environment,notes\n";

// The flag makes import_csv take the string as the CSV itself; the tests that read a real file
// leave it out and pass a path.
ImportResult import_text(const std::string& text) { return import_csv(text, /*is_text=*/true); }

// Gives each test a new, empty folder and removes it with its contents afterwards, so tests can
// reuse file names such as in.csv without seeing each other's files.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder_template[] = "/tmp/varnmoor-csv-XXXXXX";
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test writes to a
    // path built from an empty folder_.
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder_ = folder_template;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST(SampleCsv, IsTheDemoFleetByteForByte) {
  // The ten servers field by field; only the disks field is quoted.
  const std::vector<std::vector<std::string>> rows = {
      {"erp-app-01", "10.20.1.11", "Virtual", "VMware vSphere/ESXi", "RHEL", "8.8", "x86_64", "8", "32",
       "boot=200,/;data=1000,/u01", "MGN", "1", "1", "SAP ERP", "production", "Critical - plan maintenance window"},
      {"erp-db-01", "10.20.1.12", "Virtual", "VMware vSphere/ESXi", "RHEL", "8.8", "x86_64", "16", "128",
       "boot=200,/;data=4000,/u02", "MGN", "1", "1", "SAP ERP", "production", "Oracle 19c RAC node 1"},
      {"erp-db-02", "10.20.1.13", "Virtual", "VMware vSphere/ESXi", "RHEL", "8.8", "x86_64", "16", "128",
       "boot=200,/;data=4000,/u02", "MGN", "1", "1", "SAP ERP", "production", "Oracle 19c RAC node 2"},
      {"web-lb-01", "10.20.1.21", "Virtual", "Microsoft Hyper-V", "Ubuntu Server", "22.04", "x86_64", "4", "16",
       "boot=100,/", "MGN", "2", "3", "Web Tier", "production", "nginx reverse proxy"},
      {"web-app-01", "10.20.1.22", "Virtual", "Microsoft Hyper-V", "Ubuntu Server", "22.04", "x86_64", "4", "16",
       "boot=100,/", "MGN", "2", "3", "Web Tier", "production", ""},
      {"web-app-02", "10.20.1.23", "Virtual", "Microsoft Hyper-V", "Ubuntu Server", "22.04", "x86_64", "4", "16",
       "boot=100,/", "MGN", "2", "3", "Web Tier", "production", ""},
      {"win-file-01", "10.20.1.31", "Physical", "", "Windows Server", "2019", "x86_64", "12", "64",
       "boot=500,C:;data=8000,D:", "MGN", "3", "4", "File Share", "production",
       "Physical Dell R740 - agent install needs reboot"},
      {"win-sql-01", "10.20.1.32", "Virtual", "VMware vSphere/ESXi", "Windows Server", "2016", "x86_64", "8", "64",
       "boot=200,C:;data=2000,D:", "VMIE", "3", "2", "SQL Reporting", "production",
       "Has exported OVA at /exports/win-sql-01.ova"},
      {"legacy-aix-01", "10.20.1.41", "Physical", "", "AIX", "7.2", "power", "8", "32", "boot=500,/", "EC2", "4", "5",
       "Legacy Batch", "staging", "Power architecture - rebuild only"},
      {"dev-jenkins-01", "10.20.1.51", "Virtual", "VMware vSphere/ESXi", "Ubuntu Server", "20.04", "x86_64", "4", "8",
       "boot=150,/", "MGN", "5", "6", "CI", "staging", ""},
  };
  // The expected text is put together from the fields and not pasted as one block, so a difference
  // can be traced to a row and a column.
  std::string expected = SAMPLE_HEADER;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) expected += ',';
      // Position 9, counted from 0, is the disks column. Its values contain commas, as in
      // boot=200,/, and without quotes such a row would have more fields than the header.
      expected += i == 9 ? "\"" + row[i] + "\"" : row[i];
    }
    expected += '\n';
  }
  EXPECT_EQ(SAMPLE_CSV, expected);
}

TEST(ImportCsv, SampleGivesTenServersWithoutWarnings) {
  const auto [servers, warnings, columns] = import_text(std::string(SAMPLE_CSV));
  // The streamed message is evaluated only when the expectation fails, which means there is a
  // warning; front() is therefore not called on an empty vector. The same pattern is used further
  // down.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  ASSERT_EQ(servers.size(), 10u);
  std::vector<std::string> physical;
  for (const auto& server : servers) {
    EXPECT_TRUE(server.discovered);
    EXPECT_EQ(server.target_instance_type, "");
    if (server.server_type == ServerType::PHYSICAL) {
      physical.push_back(server.hostname);
      // Both physical rows leave the hypervisor cell empty, and an empty cell is read as this
      // text.
      EXPECT_EQ(server.hypervisor, "Other / Unknown");
    }
  }
  EXPECT_EQ(physical, (std::vector<std::string>{"win-file-01", "legacy-aix-01"}));

  const SourceServer& erp = servers[0];
  EXPECT_EQ(erp.hostname, "erp-app-01");
  EXPECT_EQ(erp.cpus, 8);
  EXPECT_EQ(erp.ram_gb, 32.0);
  EXPECT_EQ(erp.disks, (std::vector<DiskSpec>{{.name = "boot", .size_gb = 200, .boot = true, .mount = "/"},
                                               {.name = "data", .size_gb = 1000, .mount = "/u01"}}));
  // The total is summed over the disks: 200 + 1000 = 1200. The sample has no total column to take
  // it from.
  EXPECT_EQ(erp.total_disk_gb(), 1200.0);
  EXPECT_EQ(erp.notes, "Critical - plan maintenance window");
  EXPECT_EQ(erp.wave, 1);
  EXPECT_EQ(erp.priority, 1);

  const SourceServer& sql = servers[7];
  EXPECT_EQ(sql.method, MigrationMethod::VMIE);
  // The notes of this server mention an .ova path, but notes are not searched for images. VMIE
  // comes from the method column alone, and both image fields stay empty.
  EXPECT_EQ(sql.image_path, "");
  EXPECT_EQ(sql.image_format, "");
  EXPECT_EQ(servers[8].method, MigrationMethod::EC2);
  EXPECT_EQ(servers[8].architecture, "power");
  EXPECT_EQ(servers[3].hypervisor, "Microsoft Hyper-V");
}

// A record with more fields than the header is repaired by joining neighbouring fields into one
// column. In the first case boot=50,/ is split in two, giving 17 fields for 16 columns; joining
// fields 10 and 11 puts MGN back under method. The second case has 18 fields and needs three of
// them joined. The last case fits nowhere, and its warning names only a best guess.
TEST(ImportCsv, ShiftedRowsAreRepairedByScore) {
  struct Case {
    const char* name;
    std::string record;
    std::string expected_warning;
    std::string disks_of_result;  // disk names and sizes, "name=size;..."
    std::string notes;
  } cases[] = {
      {"unquoted disks value",
       "db-9,10.0.0.9,Virtual,vmware,RHEL,9,x86_64,4,16,boot=50,/,MGN,1,5,Billing,production,",
       "line 2: unquoted comma inside 'disks' shifted the row - repaired automatically. Quote the field "
       "(\"disks\") in the CSV to silence this.",
       "boot=50,/", ""},
      {"two surplus fields in the disks value",
       "db-9,10.0.0.9,Virtual,vmware,RHEL,9,x86_64,4,16,boot=50,/;data=9,/d,MGN,1,5,Billing,production,x",
       "line 2: unquoted comma inside 'disks' shifted the row - repaired automatically. Quote the field "
       "(\"disks\") in the CSV to silence this.",
       "boot=50,/;data=9,/d", "x"},
      {"comma in the notes",
       "db-9,10.0.0.9,Virtual,vmware,RHEL,9,x86_64,4,16,\"boot=50,/\",MGN,1,5,Billing,production,one, two",
       "line 2: unquoted comma inside 'notes' shifted the row - repaired automatically. Quote the field "
       "(\"notes\") in the CSV to silence this.",
       "boot=50,/", "one, two"},
      {"garbage that fits nowhere",
       "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r",
       "line 2: row has 2 extra field(s) from an unquoted comma and could not be repaired confidently (best "
       "guess: 'hostname'). Quote the field in the CSV.",
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [servers, warnings, columns] = import_text(SAMPLE_HEADER + c.record + "\n");
    // Even the record that cannot be repaired still gives a server; it is not dropped.
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_FALSE(warnings.empty());
    // Only the first warning is compared for every case, since the count is checked for the
    // repaired rows alone.
    EXPECT_EQ(warnings.front(), c.expected_warning);
    // An empty disks_of_result marks the case without a confident repair, for which no field
    // values are promised.
    if (!c.disks_of_result.empty()) {
      EXPECT_EQ(servers[0].hostname, "db-9");
      EXPECT_EQ(servers[0].method, MigrationMethod::MGN);
      EXPECT_EQ(servers[0].wave, 1);
      EXPECT_EQ(servers[0].priority, 5);
      EXPECT_EQ(servers[0].environment, "production");
      // The joined text gets its comma back and keeps the blank after it, so the notes read "one,
      // two" as they were typed.
      EXPECT_EQ(servers[0].notes, c.notes);
      EXPECT_EQ(servers[0].disks, parse_disks(c.disks_of_result, 0));
      // A second warning would mean that a shifted cell still ended up in a column that cannot
      // read it, such as text under wave.
      EXPECT_EQ(warnings.size(), 1u);
    }
  }
}

TEST(ImportCsv, AmongEqualScoresTheEarliestSplitWins) {
  // Neither hostname nor ip_address is scored: both splits score alike.
  const auto [servers, warnings, columns] = import_text(SAMPLE_HEADER +
      "db-9,10.0.0.9,extra,Virtual,vmware,RHEL,9,x86_64,4,16,\"boot=50,/\",MGN,1,5,Billing,production,\n");
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].hostname, "db-9,10.0.0.9");
  EXPECT_EQ(servers[0].ip_address, "extra");
  EXPECT_EQ(warnings.at(0), "line 2: unquoted comma inside 'hostname' shifted the row - repaired automatically. "
                            "Quote the field (\"hostname\") in the CSV to silence this.");
}

// The first record breaks seven cells at once, which fixes the order in which a row's warnings
// appear. The third has no method, but its image path suggests VM Import/Export, so a physical
// server gets the same switch to MGN as with an explicit vmie. An unknown method is trimmed and
// upper-cased in the message, as "  p2v  " shows.
TEST(ImportCsv, EveryWarningTextInItsOrder) {
  const std::string header =
      "hostname,ip_address,server_type,hypervisor,cpus,ram_gb,total_disk_gb,method,wave,priority,image_path\n";
  struct Case {
    std::string record;
    std::vector<std::string> warnings;
  } cases[] = {
      {",10.0.0.1,,,four,lots,big,P2V,w,p,",
       {"line 2: missing hostname, generated 'server-002'", "line 2: non-numeric cpus='four'",
        "line 2: non-numeric ram_gb='lots'", "line 2: non-numeric total_disk_gb='big'",
        "line 2: unknown method 'P2V', defaulting to MGN", "line 2: non-numeric wave='w'",
        "line 2: non-numeric priority='p'"}},
      {"h,,Physical,,,,,vmie,,,", {"line 2: physical servers cannot use VM Import/Export, switching to MGN"}},
      {"h,,Physical,,,,,,,,/x/y.vhd", {"line 2: physical servers cannot use VM Import/Export, switching to MGN"}},
      {"h,,,,16gb,,,,,,", {"line 2: non-numeric cpus='16gb'"}},
      {"h,,,,99999999999,,,,,,", {"line 2: out of range cpus='99999999999'"}},
      {"h,,,,,,,  p2v  ,,,", {"line 2: unknown method 'P2V', defaulting to MGN"}},
  };
  for (const auto& c : cases) {
    const auto [servers, warnings, columns] = import_text(header + c.record + "\n");
    EXPECT_EQ(warnings, c.warnings) << c.record;
    ASSERT_EQ(servers.size(), 1u);
    // This holds for all the cases, because each method is either empty, unknown or not allowed
    // for a physical server.
    EXPECT_EQ(servers[0].method, MigrationMethod::MGN) << c.record;
  }
}

// Covers what a cell becomes when it is empty, zero or written loosely, all without a warning. CPU
// counts are cut, not rounded, so 7.99 gives 7. Zero counts as not given and yields the defaults
// of 2 CPUs and 4 GB. Memory may carry a unit or a thousands comma: 2TB is 2048 and "1,024.5" is
// 1024.5. An image path selects VMIE only where the method is empty.
TEST(ImportCsv, FieldDefaultsAndCorrections) {
  const std::string header = "hostname,server_type,hypervisor,cpus,ram_gb,method,wave,priority,image_path,os,"
                             "arch\n";
  struct Case {
    std::string record;
    int cpus;
    double ram_gb;
    MigrationMethod method;
    ServerType type;
    std::string hypervisor;
  } cases[] = {
      {"a,,,2.9,,,,,,,", 2, 4.0, MigrationMethod::MGN, ServerType::VIRTUAL, "Other / Unknown"},
      {"a,,,0,0,,,,,,", 2, 4.0, MigrationMethod::MGN, ServerType::VIRTUAL, "Other / Unknown"},
      {"a,,,7.99,16 GB,vm-import,,,,,", 7, 16.0, MigrationMethod::VMIE, ServerType::VIRTUAL, "Other / Unknown"},
      {"a,,vmware,4,\"1,024.5\",Rebuild,,,,,", 4, 1024.5, MigrationMethod::EC2, ServerType::VIRTUAL,
       "VMware vSphere/ESXi"},
      {"a,,Hyper-V,,,,,,/x/y.vhd,,", 2, 4.0, MigrationMethod::VMIE, ServerType::VIRTUAL, "Other / Unknown"},
      {"a,,bare metal,,,new,,,,,", 2, 4.0, MigrationMethod::EC2, ServerType::PHYSICAL, "Other / Unknown"},
      {"a,virtual,bare metal,,2TB,,,,,,", 2, 2048.0, MigrationMethod::MGN, ServerType::VIRTUAL, "Other / Unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const auto [servers, warnings, columns] = import_text(header + c.record + "\n");
    ASSERT_EQ(servers.size(), 1u);
    const SourceServer& s = servers[0];
    EXPECT_EQ(s.cpus, c.cpus);
    EXPECT_EQ(s.ram_gb, c.ram_gb);
    EXPECT_EQ(s.method, c.method);
    // "bare metal" as hypervisor makes a server physical only while server_type is empty; the last
    // case says virtual there, and that wins.
    EXPECT_EQ(s.server_type, c.type);
    EXPECT_EQ(s.hypervisor, c.hypervisor);
    EXPECT_EQ(s.os_name, "Unknown");
    EXPECT_EQ(s.architecture, "x86_64");  // "arch" is not a recognised column
    EXPECT_EQ(s.wave, 1);
    EXPECT_EQ(s.priority, 5);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
  }
  // The image format is taken from the file extension and written in upper case.
  const auto vhd = import_text(header + "a,,,,,,,,/x/y.vhd,,\n").servers.at(0);
  EXPECT_EQ(vhd.image_format, "VHD");
}

// Header names match regardless of case and of blanks around them, and several spellings lead to
// the same field. Memory and ram both mean ram_gb here, while x means nothing and is ignored
// without a warning.
TEST(ImportCsv, HeaderAliasesAndDuplicateColumns) {
  const auto [servers, warnings, columns] = import_text(
      " Server Name ,IP,Kind,OS,vCPUs,Memory,Disk-GB,Migration Method,Target-Type,App,Env,Comment,Image,ram,x\n"
      "web-1,10.1.1.1,physical,Debian,4,8,120,ec2,m5.large,Shop,test,note,,12,y\n");
  EXPECT_TRUE(warnings.empty());
  // Fifteen header cells give thirteen fields: x is left out, and ram_gb is listed once, at the
  // place of its first column. Image is listed although its cell is empty, so the list depends on
  // the header and not on the values.
  EXPECT_EQ(columns, (std::vector<std::string>{"hostname", "ip_address", "server_type", "os_name", "cpus", "ram_gb",
                                                "total_disk_gb", "method", "target_instance_type", "app_name",
                                                "environment", "notes", "image_path"}));
  ASSERT_EQ(servers.size(), 1u);
  const SourceServer& s = servers[0];
  EXPECT_EQ(s.hostname, "web-1");
  EXPECT_EQ(s.ip_address, "10.1.1.1");
  EXPECT_EQ(s.server_type, ServerType::PHYSICAL);
  EXPECT_EQ(s.os_name, "Debian");
  EXPECT_EQ(s.cpus, 4);
  EXPECT_EQ(s.ram_gb, 12.0);  // the later of Memory and ram wins
  // A total size without a disks column turns into a single boot disk that holds all of it.
  EXPECT_EQ(s.disks, (std::vector<DiskSpec>{{.name = "disk-0", .size_gb = 120, .boot = true}}));
  EXPECT_EQ(s.method, MigrationMethod::EC2);
  EXPECT_EQ(s.target_instance_type, "m5.large");
  EXPECT_EQ(s.app_name, "Shop");
  EXPECT_EQ(s.environment, "test");
  EXPECT_EQ(s.notes, "note");
}

TEST(ImportCsv, UnrecognisedHostColumnGeneratesNames) {
  const auto [servers, warnings, columns] = import_text("Host Name,ip\nalpha,10.0.0.1\n\nbeta,10.0.0.2\n");
  EXPECT_EQ(columns, std::vector<std::string>{"ip_address"});
  // Text that is no inventory is still parsed, with "{" as its header. The empty column list is
  // how a caller can tell it apart.
  EXPECT_TRUE(import_text("{\n  \"name\": \"onprem-to-aws\"\n}").columns.empty());
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].hostname, "server-002");
  EXPECT_EQ(servers[1].hostname, "server-003");  // the blank line is no record
  EXPECT_EQ(warnings, (std::vector<std::string>{"line 2: missing hostname, generated 'server-002'",
                                                 "line 3: missing hostname, generated 'server-003'"}));
}

// Text of blanks and line ends alone counts as empty, while a header followed by blank records
// gives a different warning.
TEST(ImportCsv, EmptyHeaderOnlyAndBlankRecords) {
  struct Case {
    std::string text;
    std::vector<std::string> warnings;
  } cases[] = {
      {"", {"file is empty"}},
      {" \r\n\n\t\n", {"file is empty"}},
      {"hostname,ip_address\n", {"no data rows found"}},
      {"hostname,ip_address\n,\n  , \n", {"no data rows found"}},
  };
  for (const auto& c : cases) {
    const auto [servers, warnings, columns] = import_text(c.text);
    EXPECT_TRUE(servers.empty());
    EXPECT_EQ(warnings, c.warnings) << "'" << c.text << "'";
  }
  // A record of commas only is skipped silently but uses up its line number.
  const auto [servers, warnings, columns] = import_text("ip_address,hostname\n,,,,\n10.0.0.3,\n");
  // The record ",,,," has five fields under two columns, yet it gives no warning about surplus
  // fields, so being blank counts before the row's width does.
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(warnings, (std::vector<std::string>{"line 3: missing hostname, generated 'server-003'"}));
}

// A column without a name still takes up its position: junk is dropped and 6 is read as cpus.
TEST(ImportCsv, EmptyHeaderNamesAreIgnored) {
  const auto [servers, warnings, columns] = import_text("hostname,,cpus\nalpha,junk,6\n");
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].cpus, 6);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(TempFolder, FilesAreReadAsUtf8WithByteOrderMarkAndAnyLineEnds) {
  // Three forms of the sample are read from disk: with a byte order mark, with CRLF and with a
  // lone CR. Each has to give the same servers as the plain text in memory.
  std::string crlf;
  for (char c : std::string(SAMPLE_CSV)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string cr = std::string(SAMPLE_CSV);
  std::replace(cr.begin(), cr.end(), '\n', '\r');
  const auto reference = import_text(std::string(SAMPLE_CSV)).servers;
  for (const std::string& text : {"\xEF\xBB\xBF" + std::string(SAMPLE_CSV), crlf, cr}) {
    write_file_atomic(folder_ / "in.csv", text);
    const auto [servers, warnings, columns] = import_csv((folder_ / "in.csv").string());
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(servers, reference);
  }
  write_file_atomic(folder_ / "utf8.csv", "hostname,notes\nm\xC3\xBCnchen-01,\"caf\xC3\xA9, \"\"na\xC3\xAFve\"\"\"\n");
  const auto umlaut = import_csv((folder_ / "utf8.csv").string()).servers.at(0);
  EXPECT_EQ(umlaut.hostname, "m\xC3\xBCnchen-01");
  // Two quotes inside a quoted field stand for one, and the comma there does not split the field.
  EXPECT_EQ(umlaut.notes, "caf\xC3\xA9, \"na\xC3\xAFve\"");
}

// Bytes that are not valid UTF-8 stop the import with an exception, not a warning. Counted from 0,
// the bad byte is at offset 10: eight letters of hostname, the newline and the m come before it.
TEST_F(TempFolder, UnreadableOrNonUtf8FilesFailWithAClearMessage) {
  write_file_atomic(folder_ / "latin1.csv", "hostname\nm\xFCnchen-01\n");
  try {
    import_csv((folder_ / "latin1.csv").string());
    FAIL() << "a Latin-1 file must not import";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("not UTF-8"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("offset 10"), std::string::npos) << error.what();
  }
  EXPECT_THROW(import_csv((folder_ / "missing.csv").string()), std::runtime_error);
}

TEST_F(TempFolder, ExportWritesMinimalQuotingWithCrLfAndShortestReals) {
  SourceServer server;
  server.hostname = "db,1";
  server.ip_address = "10.0.0.1";
  server.server_type = ServerType::PHYSICAL;
  server.hypervisor = "Other / Unknown";
  server.os_name = "Windows \"Server\"";
  server.ram_gb = 0.5;
  server.disks = {{.name = "c", .size_gb = 10.25, .boot = true, .mount = "C:"},
                  {.name = "big", .size_gb = 1234567}};
  server.method = MigrationMethod::EC2;
  server.notes = "line one\nline two";
  // The export has no column for this field, so its value does not appear in the expected text.
  server.target_instance_type = "m5.large";
  // With only a host name set, this row shows the defaults of SourceServer itself. Its hypervisor
  // is VMware vSphere/ESXi, unlike the "Other / Unknown" that the importer puts in for an empty
  // cell.
  SourceServer bare;
  bare.hostname = "bare";

  const std::vector<SourceServer> servers{server, bare};
  // The returned count is that of the servers; the header line is not included.
  EXPECT_EQ(export_csv(servers, folder_ / "out.csv"), 2u);
  // A cell is quoted only if it contains a comma, a quote or a line break; blanks and slashes need
  // none. The total is 10.25 + 1234567 = 1234577.25, written with one decimal as 1234577.2, while
  // a size inside the disks cell gets six significant digits, so 1234567 becomes 1.23457e+06. The
  // line break within the notes stays a bare newline, although records end in CRLF.
  EXPECT_EQ(read_file(folder_ / "out.csv"),
            "hostname,ip_address,server_type,hypervisor,os_name,os_version,architecture,cpus,ram_gb,total_disk_gb,"
            "disks,method,wave,priority,app_name,environment,image_path,image_format,notes,target_subnet_id,"
            "target_security_group_ids\r\n"
            "\"db,1\",10.0.0.1,Physical,Other / Unknown,\"Windows \"\"Server\"\"\",,x86_64,2,0.5,1234577.2,"
            "\"c=10.25,C:;big=1.23457e+06\",EC2,1,5,,,,,\"line one\nline two\",,\r\n"
            "bare,,Virtual,VMware vSphere/ESXi,,,x86_64,2,4.0,0,,MGN,1,5,,,,,,,\r\n");
}

TEST_F(TempFolder, ExportedSampleImportsToTheSameServers) {
  const auto first = import_text(std::string(SAMPLE_CSV)).servers;
  export_csv(first, folder_ / "round.csv");
  const auto [second, warnings, columns] = import_csv((folder_ / "round.csv").string());
  EXPECT_TRUE(warnings.empty());
  // The export adds a total next to the disks. erp-app-01 goes out with a total of 1200 and two
  // disks and has to come back with those two, so the disks cell outranks the total.
  EXPECT_EQ(second, first);
}

// The per-server login survives an export and an import; without one the columns stay as they were.
TEST(ExportCsv, LoginUserColumnOnlyWhereALoginIsSet) {
  ImportResult sample = import_text(std::string(SAMPLE_CSV));
  EXPECT_EQ(to_csv_text(sample.servers).find("login_user"), std::string::npos);
  // One server with a login is enough to add the column for the whole file, at the very end of the
  // header.
  sample.servers[1].login_user = "ops-admin";
  const std::string text = to_csv_text(sample.servers);
  EXPECT_NE(text.find(",target_security_group_ids,login_user\r\n"), std::string::npos) << text.substr(0, 200);
  const ImportResult again = import_text(text);
  ASSERT_EQ(again.servers.size(), sample.servers.size());
  EXPECT_EQ(again.servers[1].login_user, "ops-admin");
  // The other servers get an empty cell in that column, which is read back as no login.
  EXPECT_EQ(again.servers[0].login_user, "");
}

TEST_F(TempFolder, WriteSampleReplacesTheFile) {
  write_file_atomic(folder_ / "sample.csv", "old content that is longer than nothing");
  EXPECT_EQ(write_sample(folder_ / "sample.csv"), folder_ / "sample.csv");
  EXPECT_EQ(read_file(folder_ / "sample.csv"), SAMPLE_CSV);
  // Missing parent folders are not created; the call fails instead.
  EXPECT_THROW(write_sample(folder_ / "no" / "such" / "dir.csv"), std::runtime_error);
}

// Feeds one row in directly, without the CSV parser. The host name is trimmed and the entry
// without a name is skipped. CPU and cores both mean cpus, and the value of cores is the one kept.
TEST(RowToServer, ReadsAHeaderToValueMap) {
  const CsvRow row = {{"Host", " alpha "}, {"", "ignored"}, {"CPU", "6"}, {"cores", "8"}, {"unknown", "x"}};
  const auto [server, warnings] = row_to_server(row, 7);
  EXPECT_EQ(server.hostname, "alpha");
  EXPECT_EQ(server.cpus, 8);
  EXPECT_TRUE(warnings.empty());
  // The second argument is the line number for messages and generated names. It is padded to three
  // digits, so 12 gives server-012, while 1234 keeps its four. An empty row still gives a server
  // here; skipping blank records is left to import_csv.
  EXPECT_EQ(row_to_server({}, 12).warnings,
            (std::vector<std::string>{"line 12: missing hostname, generated 'server-012'"}));
  EXPECT_EQ(row_to_server({}, 1234).server.hostname, "server-1234");
}

}  // namespace
}  // namespace varnmoor::inventory
