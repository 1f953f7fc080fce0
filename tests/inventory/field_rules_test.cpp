/*
 * Pins down how the text of inventory cells and headers becomes typed values, and how well a whole
 * record fits its header. Most tests run a table of inputs through one parser and compare exact
 * results, including the fallback or empty result for text that cannot be read. Random decimals
 * are held against strtod as the reference. The last test scores complete records, where a value
 * in the wrong column has to lower the total. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "inventory/field_rules.h"
#include "inventory/inventory_csv.h"

namespace varnmoor::inventory {
namespace {

// Semicolons part the disks, and empty parts are skipped. Without an equals sign the whole part is
// the size, so "100,/data" reads as size 0 with no mount; with one, everything after the first
// comma is the mount, as in "/x,y". The first disk is the boot disk whatever its name, and an
// unnamed disk is numbered by its place: "=7,E:" after "sys" becomes disk-1.
TEST(ParseDisks, GrammarAndFallbacks) {
  struct Case {
    std::string_view spec;
    // Counts only when the specification holds no disk: 250 then gives one boot disk of that size
    // and 0 gives none, while 999 beside two listed disks is ignored.
    double total;
    std::vector<DiskSpec> expected;
  } cases[] = {
      {"", 250, {{.name = "disk-0", .size_gb = 250, .boot = true}}},
      {"", 0, {}},
      {"  ;; ; ", 0, {}},
      {" ; ", 80, {{.name = "disk-0", .size_gb = 80, .boot = true}}},
      {"100;500", 0, {{.name = "disk-0", .size_gb = 100, .boot = true}, {.name = "disk-1", .size_gb = 500}}},
      {"100,/data", 0, {{.name = "disk-0", .size_gb = 0, .boot = true}}},
      {"boot=200,/;data=1000,/u01", 999,
       {{.name = "boot", .size_gb = 200, .boot = true, .mount = "/"},
        {.name = "data", .size_gb = 1000, .mount = "/u01"}}},
      {"data=500", 0, {{.name = "data", .size_gb = 500, .boot = true}}},
      {" sys = 40.5 , C: ; =7,E: ;x", 0,
       {{.name = "sys", .size_gb = 40.5, .boot = true, .mount = "C:"},
        {.name = "disk-1", .size_gb = 7, .mount = "E:"},
        {.name = "disk-2", .size_gb = 0}}},
      {"a=1,/x,y", 0, {{.name = "a", .size_gb = 1, .boot = true, .mount = "/x,y"}}},
      // Sizes below zero read as 0, like sizes that do not parse.
      {"-4;data=-1e3,/d;-0", 0,
       {{.name = "disk-0", .size_gb = 0, .boot = true},
        {.name = "data", .size_gb = 0, .mount = "/d"},
        {.name = "disk-2", .size_gb = 0}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_disks(c.spec, c.total), c.expected) << "'" << c.spec << "' total " << c.total;
  }
}

// Terabytes are multiplied by 1024, so "1.5 TiB" gives 1536 gigabytes. Units are case-sensitive,
// and a negative number is still returned as it stands.
TEST(NumberField, UnitsCommasAndStrictDecimals) {
  struct Case {
    std::string_view text;
    // Empty means the text was refused, which a caller can tell from a real 0; "1e999" is refused
    // because it overflows a double.
    std::optional<double> expected;
  } cases[] = {
      {"16", 16},          {"16 GB", 16},     {"16GiB", 16},      {"1,024", 1024},  {"2.5e1", 25},
      {"-3", -3},          {"+.5", 0.5},      {"7.", 7},          {"2TB", 2048},    {"1.5 TiB", 1536},
      {"16gb", {}},        {"four", {}},      {"1e", {}},         {"nan", {}},      {"inf", {}},
      {"0x10", {}},        {"1e999", {}},     {"GB", {}},         {"1 2", {}},      {".", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_number_field(c.text), c.expected) << "'" << c.text << "'";
  }
}

TEST(NumberField, DecimalsReadBackExactlyLikeTheStandardReader) {
  // Short plain decimals take a fast path; it must round exactly as strtod does.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Up to 17 digits goes past what a double holds exactly (2^53 has 16 digits), so both short
    // and long inputs are compared.
    const int digits = 1 + int(random() % 17);
    std::string text = std::to_string(random() % 10);
    for (int d = 1; d < digits; ++d) text += char('0' + random() % 10);
    // The position is at least 1, so a digit always precedes the point. It can land at the end,
    // and the next line then turns "12." into "12.5".
    if (random() % 3 != 0) text.insert(1 + random() % text.size(), ".");
    if (text.back() == '.') text += '5';
    const auto parsed = parse_decimal(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, std::strtod(text.c_str(), nullptr)) << text;
    EXPECT_EQ(*parse_decimal("-" + text), -std::strtod(text.c_str(), nullptr)) << text;
  }
}

// The hypervisor lookup ignores case and outer blanks but not inner spelling: "hyperv" is known,
// "Hyper-V" falls to the catch-all.
TEST(FieldRules, HypervisorServerTypeMethodAndImageFormat) {
  EXPECT_EQ(hypervisor_from("vmware"), "VMware vSphere/ESXi");
  EXPECT_EQ(hypervisor_from(" vmware vsphere/esxi "), "VMware vSphere/ESXi");
  EXPECT_EQ(hypervisor_from("Virtual Box"), "VirtualBox");
  EXPECT_EQ(hypervisor_from("hyperv"), "Microsoft Hyper-V");
  EXPECT_EQ(hypervisor_from("Hyper-V"), "Other / Unknown");
  EXPECT_EQ(hypervisor_from(""), "Other / Unknown");

  // The type cell decides first, so "virt" wins over "bare metal". The hypervisor is asked only
  // when that cell says nothing usable, and virtual is the last resort.
  EXPECT_EQ(server_type_from("PHYSICAL box", "vmware"), ServerType::PHYSICAL);
  EXPECT_EQ(server_type_from("virt", "bare metal"), ServerType::VIRTUAL);
  EXPECT_EQ(server_type_from("", "Bare-Metal"), ServerType::PHYSICAL);
  EXPECT_EQ(server_type_from("server", " physical "), ServerType::PHYSICAL);
  EXPECT_EQ(server_type_from("", "whatever"), ServerType::VIRTUAL);

  // An empty cell takes the default MGN, but an unknown word gives no value, so the two can be
  // told apart.
  EXPECT_EQ(method_from("VM-IMPORT"), MigrationMethod::VMIE);
  EXPECT_EQ(method_from("OVA"), MigrationMethod::VMIE);
  EXPECT_EQ(method_from("REBUILD"), MigrationMethod::EC2);
  EXPECT_EQ(method_from(""), MigrationMethod::MGN);
  EXPECT_EQ(method_from("P2V"), std::nullopt);

  // A filled format cell is returned unchanged, even against the path. Otherwise the extension is
  // used in capitals; a name that is only ".ova" has none, and a dot in a folder name does not
  // count.
  EXPECT_EQ(image_format_from("", "/exports/win-sql-01.ova"), "OVA");
  EXPECT_EQ(image_format_from("vmdk", "/x/y.vhd"), "vmdk");
  EXPECT_EQ(image_format_from("", "/x/.ova"), "");
  EXPECT_EQ(image_format_from("", "/dir.d/image"), "");
  EXPECT_EQ(image_format_from("", "C:\\images\\disk.vhdx"), "VHDX");
  EXPECT_EQ(image_format_from("", ""), "");
}

// This check is stricter than parse_disks, which reads "x" as a disk of size 0 and gives "=7,E:" a
// name. Here each part that is not empty needs a readable size, and an equals sign needs a name
// before it.
TEST(FieldRules, DiskSpecificationShape) {
  for (const char* yes : {"", "  ", "100", "boot=50,/", "boot=200,/;data=1000,/u01", "100;;", " a = 1.5 ,x"}) {
    EXPECT_TRUE(looks_like_disk_spec(yes)) << yes;
  }
  for (const char* no : {"boot", "=50", "boot=", "boot=x,/", "100;data", "MGN"}) {
    EXPECT_FALSE(looks_like_disk_spec(no)) << no;
  }
}

TEST(Headers, NormalisedAndAliased) {
  EXPECT_EQ(normalise_header(" IP Address "), "ip_address");
  EXPECT_EQ(normalise_header("Migration-Method"), "method");
  EXPECT_EQ(normalise_header("Host Name"), "host_name");
  EXPECT_EQ(normalise_header("vCPUs"), "cpus");
  EXPECT_EQ(normalise_header("Target-Type"), "target_instance_type");
  // Adding or removing an alias breaks this count, so change both together.
  EXPECT_EQ(aliases().size(), 34u);
}

}  // namespace
}  // namespace varnmoor::inventory

#include "inventory/row_repair.h"

namespace varnmoor::inventory {
namespace {

// Numbers are judged more strictly than on import: signs pass, but "1.0" is no whole number for
// wave and "8 GB" no plain one for ram_gb. Blanks are forgiven around the method, not around the
// server type or environment.
TEST(RowScore, PerfectRecordScoresTwentyFourAndEachBadColumnCosts) {
  const Record header = {"hostname", "server_type", "method", "wave", "priority", "cpus",
                         "ram_gb",   "disks",       "environment", "architecture"};
  const RecordLayout layout(header);
  const Record good = {"h", "Virtual", " mgn ", "1", "-2", "+4", "8.5", "boot=50,/", "prod", "arm64"};
  EXPECT_EQ(layout.score(good), 24);
  struct Case {
    std::size_t column;
    std::string value;
    int expected;
  } cases[] = {
      {1, "server", 20}, {2, "P2V", 20},     {3, "1.0", 20},      {4, "", 20},      {5, "x", 20},
      {6, "8 GB", 20},   {7, "boot", 6},     {8, " prod", 23},    {9, "sparc", 23}, {1, " virtual", 20},
  };
  for (const auto& c : cases) {
    // One column changes per case, so the drop from 24 is that column's cost: 4 for "server" as
    // the type, 18 for "boot" as disks, 1 for " prod". Disks weigh by far the most.
    auto values = good;
    values[c.column] = c.value;
    EXPECT_EQ(layout.score(values), c.expected) << header[c.column] << "='" << c.value << "'";
  }
  // Columns the header lacks count as empty.
  EXPECT_EQ(RecordLayout({"hostname"}).score({"h"}), -2 * 3 - 2 + 6 + 1 + 1);
}

}  // namespace
}  // namespace varnmoor::inventory
