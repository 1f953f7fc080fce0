// Probe scripts and the parsers that turn probe output into server records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/probe_parsers.h"
#include "discovery/probes.h"
#include "discovery/text.h"

namespace varnmoor {
namespace {

using probe_detail::hypervisor_from;
using probe_detail::inline_value;
using probe_detail::section;

// Feeds hand-written probe answers to the Linux and Windows parsers and checks the server records
// that come out, along with the scripts that ask for such answers and the text helpers. A test
// builds a ScanTarget here, hands it to parse_linux or parse_windows with the text and the host's
// address, and compares the record's fields. What the probe tells comes from the text; login, wave
// and the like come from the target. The marker tests cover the layer below: section reads values
// on the lines after a marker, inline_value those on the marker's own line. The sample answers are
// constants, so the tests share no changing state.
ScanTarget target_for(std::string host) {
  ScanTarget target;
  target.host = std::move(host);
  target.username = "ops";
  target.port = 2222;
  target.wave = 3;
  target.app_name = "billing";
  target.environment = "prod";
  return target;
}

// A whole Linux probe answer as a KVM guest prints it.
const std::string UBUNTU_KVM =
    "@@HOSTNAME@@\nweb-01\n"
    "@@OS@@\nNAME=\"Ubuntu\"|VERSION_ID=\"22.04\"|@@KERNEL@@\nLinux 5.15.0-91-generic x86_64\n"
    "@@CPU@@\n4\n"
    "@@MEM@@\n16314356\n"
    "@@ARCH@@\nx86_64\n"
    "@@DISKS@@\nsda 107374182400 disk\nsr0 1073741312 rom\n"
    "@@VIRT@@\nkvm\nStandard PC (i440FX + PIIX, 1996)\nQEMU\n"
    "@@IPS@@\n10.0.0.5 172.17.0.1\n"
    "@@END@@\n";

// Windows answers put the value straight after its marker and end lines with CR LF. Each drive has
// its own DISK marker, followed by device, size and free space in GB.
const std::string WINDOWS_SQL =
    "@@HOSTNAME@@WIN-SQL-01\r\n"
    "@@OS@@Microsoft Windows Server 2016 Standard|10.0.14393\r\n"
    "@@CPU@@8\r\n@@MEM@@65535\r\n@@ARCH@@64-bit\r\n"
    "@@DISK@@C:|199|120\r\n@@DISK@@D:|1999|1500\r\n"
    "@@VIRT@@VMware, Inc. VMware7,1\r\n@@END@@\r\n";

// The parsers depend on the exact layout of the script's output, so a changed line here needs a
// matching look at the sample answers above.
TEST(ProbeScripts, LinuxProbeIsTheTenLineScriptAfterAnEmptyLine) {
  const std::string probe(LINUX_PROBE);
  ASSERT_EQ(probe.front(), '\n');
  ASSERT_EQ(probe.back(), '\n');
  std::vector<std::string> lines;
  // Starting at 1 steps over the leading line feed. The loop relies on the final line feed
  // asserted above: without it find would give npos, feed + 1 would wrap to 0 and the loop would
  // start over without end.
  for (std::size_t pos = 1; pos < probe.size();) {
    const auto feed = probe.find('\n', pos);
    lines.push_back(probe.substr(pos, feed - pos));
    pos = feed + 1;
  }
  ASSERT_EQ(lines.size(), 10u);
  // tr turns every line end of os-release into a bar, the last one included, so no line feed
  // follows the text. That is why the KERNEL marker lands in the middle of the OS line in the
  // Ubuntu sample.
  EXPECT_EQ(lines[1], R"(echo '@@OS@@'; (cat /etc/os-release 2>/dev/null | tr '\n' '|'))");
  // The second column of MemTotal is a count of kB, which parse_linux has to turn into GB.
  EXPECT_EQ(lines[4], R"(echo '@@MEM@@'; (grep MemTotal /proc/meminfo | awk '{print $2}'))");
  EXPECT_EQ(lines[9], "echo '@@END@@'");
}

TEST(ProbeScripts, WindowsProbeIsOneLineOfTwelveStatements) {
  const std::string probe(WINDOWS_PROBE);
  EXPECT_EQ(probe.find('\n'), std::string::npos);
  // rfind with position 0 can match at the very start alone, so this is a starts-with test.
  EXPECT_EQ(probe.rfind("$ErrorActionPreference='SilentlyContinue';$cs=Get-CimInstance Win32_ComputerSystem;", 0), 0u);
  // Dividing by 1GB and casting to int makes the script print whole GB, the unit parse_windows
  // takes over unchanged.
  EXPECT_NE(probe.find(";Get-CimInstance Win32_LogicalDisk -Filter 'DriveType=3' | ForEach-Object {Write-Output "
                       "('@@DISK@@'+$_.DeviceID+'|'+[int]($_.Size/1GB)+'|'+[int]($_.FreeSpace/1GB))};"),
            std::string::npos);
  // The script ends without a semicolon, so twelve statements have eleven separators, the number
  // counted below.
  EXPECT_TRUE(probe.ends_with(";Write-Output '@@END@@'"));
  // Statements are split at ";" outside the disk statement, which holds none.
  EXPECT_EQ(std::count(probe.begin(), probe.end(), ';'), 11);
}

// Both readers trim blanks and line ends around the value and give an empty string when the marker
// is absent.
TEST(ProbeMarkers, SectionAndInlineValues) {
  struct Case {
    const char* name;
    std::string text;
    const char* tag;
    std::string expected;
  };
  // A section opens at a marker followed by nothing but blanks on its line, and closes at the next
  // line that begins with a marker. A marker in mid-line therefore opens its own section without
  // closing the one before: the OS value still holds the KERNEL marker and its line, and stops at
  // the CPU marker. In the last row the first CPU marker has an x behind it, so the second one
  // supplies the 6.
  const std::vector<Case> cases = {
      {"plain section", "@@CPU@@\n4\n@@MEM@@\n9\n", "CPU", "4"},
      {"blanks after the marker", "@@CPU@@  \r\n 4 \n@@MEM@@\n", "CPU", "4"},
      {"next line is a marker: empty", "@@CPU@@\n@@MEM@@\n123\n", "CPU", ""},
      {"absent marker", "@@MEM@@\n1\n", "CPU", ""},
      {"last section runs to the end", "@@IPS@@\n10.0.0.1\n10.0.0.2", "IPS", "10.0.0.1\n10.0.0.2"},
      {"os-release runs on past the inline kernel marker", UBUNTU_KVM, "OS",
       "NAME=\"Ubuntu\"|VERSION_ID=\"22.04\"|@@KERNEL@@\nLinux 5.15.0-91-generic x86_64"},
      {"kernel marker mid-line still starts a section", UBUNTU_KVM, "KERNEL", "Linux 5.15.0-91-generic x86_64"},
      {"a marker not ending its line is skipped", "@@CPU@@x\n@@CPU@@\n6\n", "CPU", "6"},
  };
  for (const auto& c : cases) EXPECT_EQ(section(c.text, c.tag), c.expected) << c.name;

  // The value runs to the end of the marker's line, bar included; splitting name from version is
  // left to parse_windows.
  EXPECT_EQ(inline_value(WINDOWS_SQL, "OS"), "Microsoft Windows Server 2016 Standard|10.0.14393");
  EXPECT_EQ(inline_value("@@HOSTNAME@@  srv \r\nrest", "HOSTNAME"), "srv");
  EXPECT_EQ(inline_value("@@CPU@@4", "MEM"), "");
}

TEST(ProbeMarkers, HypervisorDetection) {
  struct Case {
    std::string report;
    Hypervisor hypervisor;
    ServerType type;
  };
  // Order and wording matter in these rows. Nutanix wins although its report also says kvm, and
  // Microsoft as the maker is not enough for Hyper-V: the Surface Book row stays OTHER. Three rows
  // are physical, the one that opens with "none" and the two blank ones; the rest are virtual even
  // where no hypervisor is recognised, as with amazon.
  const std::vector<Case> cases = {
      {"vmware\nVMware Virtual Platform\nVMware, Inc.", Hypervisor::VMWARE, ServerType::VIRTUAL},
      {"microsoft\nVirtual Machine\nMicrosoft Corporation", Hypervisor::HYPERV, ServerType::VIRTUAL},
      {"Microsoft Corporation Hyper-V UEFI", Hypervisor::HYPERV, ServerType::VIRTUAL},
      {"Microsoft Corporation Surface Book", Hypervisor::OTHER, ServerType::VIRTUAL},
      {"kvm\nAHV\nNutanix", Hypervisor::NUTANIX, ServerType::VIRTUAL},
      {"xen\nHVM domU\nXen", Hypervisor::XEN, ServerType::VIRTUAL},
      {"kvm\nStandard PC (i440FX + PIIX, 1996)\nQEMU", Hypervisor::KVM, ServerType::VIRTUAL},
      {"oracle\nVirtualBox\ninnotek GmbH", Hypervisor::VIRTUALBOX, ServerType::VIRTUAL},
      {"none\nPowerEdge R740\nDell Inc.", Hypervisor::OTHER, ServerType::PHYSICAL},
      {"amazon\nm5.large\nAmazon EC2", Hypervisor::OTHER, ServerType::VIRTUAL},
      {"", Hypervisor::OTHER, ServerType::PHYSICAL},
      {"  \n ", Hypervisor::OTHER, ServerType::PHYSICAL},
      {"Dell Inc. PowerEdge R650", Hypervisor::OTHER, ServerType::VIRTUAL},
  };
  for (const auto& c : cases) {
    const auto [hypervisor, type] = hypervisor_from(c.report);
    EXPECT_EQ(hypervisor, c.hypervisor) << c.report;
    EXPECT_EQ(type, c.type) << c.report;
  }
}

// The address passed in differs from those in the sample, so the test can tell which of the two
// the record took.
TEST(ParseLinux, KvmGuestGivesEveryField) {
  const SourceServer server = parse_linux(UBUNTU_KVM, target_for("192.0.2.10"), "192.0.2.10");
  EXPECT_EQ(server.hostname, "web-01");
  EXPECT_EQ(server.os_name, "Ubuntu");
  EXPECT_EQ(server.os_version, "22.04");
  EXPECT_EQ(server.cpus, 4);
  // 16314356 kB / 1048576 is 15.559 GB, rounded to one decimal.
  EXPECT_DOUBLE_EQ(server.ram_gb, 15.6);
  ASSERT_EQ(server.disks.size(), 2u);
  EXPECT_EQ(server.disks[0].name, "sda");
  // 107374182400 bytes / 1024^3 is exactly 100.
  EXPECT_DOUBLE_EQ(server.disks[0].size_gb, 100.0);
  // The sample's disk lines have no mount column, so nothing marks a boot disk.
  EXPECT_FALSE(server.disks[0].boot);
  EXPECT_EQ(server.disks[1].name, "sr0");
  // 1073741312 bytes is 512 short of 1 GiB and rounds to 1.0.
  EXPECT_DOUBLE_EQ(server.disks[1].size_gb, 1.0);
  EXPECT_EQ(server.hypervisor, "KVM/QEMU");
  EXPECT_EQ(server.server_type, ServerType::VIRTUAL);
  // The first address of the IPS section wins over the address that was scanned.
  EXPECT_EQ(server.ip_address, "10.0.0.5");
  EXPECT_EQ(server.architecture, "x86_64");
  EXPECT_EQ(server.ssh_user, "ops");
  EXPECT_EQ(server.ssh_port, 2222);
  EXPECT_EQ(server.wave, 3);
  EXPECT_EQ(server.app_name, "billing");
  EXPECT_EQ(server.environment, "prod");
  EXPECT_TRUE(server.discovered);
  EXPECT_EQ(server.method, MigrationMethod::MGN);
  EXPECT_EQ(server.state, ServerState::DISCOVERED);
  EXPECT_TRUE(server.target_instance_type.empty());
}

// Missing or unreadable values must still give a usable record: one CPU, 1.0 GB, a physical
// machine, "Linux" as the system and the scanned address as its IP.
TEST(ParseLinux, FallbacksAndOddOutput) {
  struct Case {
    const char* name;
    std::string text;
    std::string hostname_hint;
    std::string hostname;
    int cpus;
    double ram_gb;
    std::size_t disks;
    ServerType type;
    std::string ip;
    std::string os_name;
  };
  // An unreadable number and a small one differ: "12kB" is no number and gives the default 1.0 GB,
  // while 100 kB is read and raised to the 0.5 GB floor. CPU counts are held between 1 and
  // 2147483647; 4294967295 cast to a 32-bit int would be -1. The last row gives its length, 14,
  // because a plain literal would end at the zero byte inside it.
  const std::vector<Case> cases = {
      {"empty sections", "@@HOSTNAME@@\n@@OS@@\n@@CPU@@\n@@MEM@@\n@@DISKS@@\n@@VIRT@@\n@@IPS@@\n@@END@@\n", "", "10.1.1.1",
       1, 1.0, 0, ServerType::PHYSICAL, "10.1.1.1", "Linux"},
      {"hint before address", "@@HOSTNAME@@\n@@END@@\n", "db-hint", "db-hint", 1, 1.0, 0, ServerType::PHYSICAL,
       "10.1.1.1", "Linux"},
      {"garbage numbers", "@@CPU@@\nfour\n@@MEM@@\n12kB\n@@END@@\n", "", "10.1.1.1", 1, 1.0, 0,
       ServerType::PHYSICAL, "10.1.1.1", "Linux"},
      {"zero and negative clamp", "@@CPU@@\n-3\n@@MEM@@\n100\n@@END@@\n", "", "10.1.1.1", 1, 0.5, 0,
       ServerType::PHYSICAL, "10.1.1.1", "Linux"},
      {"count beyond int clamped, not wrapped", "@@CPU@@\n4294967295\n@@END@@\n", "", "10.1.1.1", 2147483647, 1.0,
       0, ServerType::PHYSICAL, "10.1.1.1", "Linux"},
      {"largest count read", "@@CPU@@\n999999999999999999\n@@END@@\n", "", "10.1.1.1", 2147483647, 1.0, 0,
       ServerType::PHYSICAL, "10.1.1.1", "Linux"},
      {"public address when no private one", "@@IPS@@\n203.0.113.9 198.51.100.1\n", "", "10.1.1.1", 1, 1.0, 0,
       ServerType::PHYSICAL, "203.0.113.9", "Linux"},
      {"192.168 preferred over a public one", "@@IPS@@\n203.0.113.9/24\n192.168.1.4/24\n", "", "10.1.1.1", 1, 1.0, 0,
       ServerType::PHYSICAL, "192.168.1.4/24", "Linux"},
      {"later NAME overrides", "@@OS@@\nNAME=Debian|VERSION_ID=\"12\"|NAME=\"Debian GNU/Linux\"|\n", "", "10.1.1.1", 1,
       1.0, 0, ServerType::PHYSICAL, "10.1.1.1", "Debian GNU/Linux"},
      {"binary garbage and no markers", std::string("\x01\xff\xfe garbage\n\0\n", 14), "", "10.1.1.1", 1, 1.0, 0,
       ServerType::PHYSICAL, "10.1.1.1", "Linux"},
  };
  for (const auto& c : cases) {
    ScanTarget target = target_for("10.1.1.1");
    target.hostname_hint = c.hostname_hint;
    const SourceServer server = parse_linux(c.text, target, "10.1.1.1");
    EXPECT_EQ(server.hostname, c.hostname) << c.name;
    EXPECT_EQ(server.cpus, c.cpus) << c.name;
    EXPECT_DOUBLE_EQ(server.ram_gb, c.ram_gb) << c.name;
    EXPECT_EQ(server.disks.size(), c.disks) << c.name;
    EXPECT_EQ(server.server_type, c.type) << c.name;
    EXPECT_EQ(server.ip_address, c.ip) << c.name;
    EXPECT_EQ(server.os_name, c.os_name) << c.name;
  }
}

TEST(ParseLinux, BlockDevicesAndFileSystemTable) {
  // The listing must end with a line feed. Otherwise the VIRT marker would stand in mid-line, not
  // close the section, and be read as part of the disks.
  const auto disks_of = [](const std::string& listing) {
    return parse_linux("@@DISKS@@\n" + listing + "@@VIRT@@\nnone\n@@END@@\n", target_for("h"), "h").disks;
  };
  // Mount point in the fourth column marks the boot disk; zero-sized devices are skipped.
  auto disks = disks_of("nvme0n1 53687091200 disk /\nloop0 0 loop\nfd0 4096 disk\nsdb 2147483648 disk /data\n");
  // Two of the four devices remain: loop0 has size 0, and fd0's 4096 bytes are about 0.000004 GB.
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0].name, "nvme0n1");
  EXPECT_TRUE(disks[0].boot);
  EXPECT_EQ(disks[0].mount, "/");
  EXPECT_EQ(disks[1].mount, "/data");
  EXPECT_FALSE(disks[1].boot);

  // No block-device listing: the df table after its header line.
  disks = disks_of(
      "Filesystem 1G-blocks Used Available Capacity Mounted on\n"
      "/dev/sda1 98G 20G 74G 22% /\n"
      "tmpfs 2G 0G 2G 0% /run\n"
      "/dev/ 5G 1G 4G 20% /srv\n"
      "/dev/sdb1 xG 1G 4G 20% /broken\n"
      "short 5G\n");
  // Of the five rows after the header, two are dropped: "xG" is no size, and "short 5G" has too
  // few columns.
  ASSERT_EQ(disks.size(), 3u);
  // In the df table the name is what follows the last slash of the device path.
  EXPECT_EQ(disks[0].name, "sda1");
  EXPECT_DOUBLE_EQ(disks[0].size_gb, 98.0);
  EXPECT_EQ(disks[0].mount, "/");
  EXPECT_TRUE(disks[0].boot);
  EXPECT_EQ(disks[1].name, "tmpfs");
  EXPECT_FALSE(disks[1].boot);
  // "/dev/" leaves nothing after the slash, so a general name stands in for the empty one.
  EXPECT_EQ(disks[2].name, "disk");

  // A header alone gives no disk.
  EXPECT_TRUE(disks_of("Filesystem 1G-blocks Used Available Capacity Mounted on\n").empty());
}

TEST(ParseWindows, SqlServerGuest) {
  const SourceServer server = parse_windows(WINDOWS_SQL, target_for("10.9.9.9"), "10.9.9.9");
  EXPECT_EQ(server.hostname, "WIN-SQL-01");
  EXPECT_EQ(server.os_name, "Microsoft Windows Server 2016 Standard");
  EXPECT_EQ(server.os_version, "10.0.14393");
  EXPECT_EQ(server.cpus, 8);
  // 65535 MB / 1024 is 63.999, rounded to 64.0.
  EXPECT_DOUBLE_EQ(server.ram_gb, 64.0);
  EXPECT_EQ(server.architecture, "64-bit");
  ASSERT_EQ(server.disks.size(), 2u);
  EXPECT_EQ(server.disks[0].name, "C:");
  EXPECT_EQ(server.disks[0].mount, "C:");
  // Windows answers carry no mount point of "/", so the drive letter C: marks the boot disk.
  EXPECT_TRUE(server.disks[0].boot);
  EXPECT_DOUBLE_EQ(server.disks[0].size_gb, 199.0);
  // The probe reports free space, so the used part is the difference: 199 - 120 = 79, and 1999 -
  // 1500 = 499 for D:.
  EXPECT_DOUBLE_EQ(server.disks[0].used_gb, 79.0);
  EXPECT_FALSE(server.disks[1].boot);
  EXPECT_DOUBLE_EQ(server.disks[1].used_gb, 499.0);
  EXPECT_EQ(server.hypervisor, "VMware vSphere/ESXi");
  EXPECT_EQ(server.server_type, ServerType::VIRTUAL);
  // The Windows sample has no IPS section; the address comes from the argument.
  EXPECT_EQ(server.ip_address, "10.9.9.9");
  // The record gets the WinRM port, not the 2222 of the target.
  EXPECT_EQ(server.ssh_port, 5985);
  EXPECT_EQ(server.ssh_user, "ops");
  EXPECT_TRUE(server.discovered);
}

TEST(ParseWindows, FallbacksAndMalformedDiskLines) {
  ScanTarget target = target_for("10.2.2.2");
  target.hostname_hint = "hinted";
  // Each broken disk line fails in one way: E: has a free size that is no number, the second has
  // no device, and F: lacks its third field.
  const SourceServer server = parse_windows(
      "@@HOSTNAME@@\r\n@@OS@@|10.0\r\n@@CPU@@x\r\n@@MEM@@100\r\n@@ARCH@@\r\n"
      "@@DISK@@E:|12|x\r\n@@DISK@@|5|1\r\n@@DISK@@F:|10\r\n@@DISK@@c:|40|50\r\n@@VIRT@@\r\n@@END@@",
      target, "10.2.2.2");
  EXPECT_EQ(server.hostname, "hinted");
  // Nothing stands before the bar, so the name falls back while the version after it is kept.
  EXPECT_EQ(server.os_name, "Windows");
  EXPECT_EQ(server.os_version, "10.0");
  EXPECT_EQ(server.cpus, 1);
  // 100 / 1024 is about 0.1 GB, raised to the 0.5 GB floor.
  EXPECT_DOUBLE_EQ(server.ram_gb, 0.5);  // 100 MB
  EXPECT_EQ(server.architecture, "x86_64");
  ASSERT_EQ(server.disks.size(), 1u);
  EXPECT_EQ(server.disks[0].name, "c:");
  // The drive letter is compared without regard to case.
  EXPECT_TRUE(server.disks[0].boot);
  EXPECT_DOUBLE_EQ(server.disks[0].used_gb, -10.0);
  EXPECT_EQ(server.server_type, ServerType::PHYSICAL);
  EXPECT_EQ(server.hypervisor, "Other / Unknown");

  // 4294967296 is 2^32, which would wrap to 0 in a 32-bit int.
  EXPECT_EQ(parse_windows("@@CPU@@4294967296\r\n", target, "10.2.2.2").cpus, 2147483647);

  // With neither text nor hint, the address becomes the host name.
  const SourceServer bare = parse_windows("", target_for("10.3.3.3"), "10.3.3.3");
  EXPECT_EQ(bare.hostname, "10.3.3.3");
  EXPECT_DOUBLE_EQ(bare.ram_gb, 1.0);
}

// Disk markers are read as a regular-expression search reads them: a match
// consumes its text, so a marker inside another match's device is no disk.
TEST(ParseWindows, DiskMarkersAreNonOverlappingMatches) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> names;
  };
  // A device runs to the first bar and may contain a marker but no line end; digits must follow
  // for both size and free space. In the last row the first marker takes "a@@DISK@@b" as its
  // device, so the second marker yields no disk of its own. After a failed match the search goes
  // on, which is how D: and E: are found.
  const Case cases[] = {
      {"two on one line", "@@DISK@@C:|10|4@@DISK@@D:|20|5", {"C:", "D:"}},
      {"marker inside a device", "@@DISK@@@@DISK@@C:|1|2\r\n", {"@@DISK@@C:"}},
      {"broken size, then a good line", "@@DISK@@C:|1x|2\n@@DISK@@D:|3|1", {"D:"}},
      {"device cut by a line end", "@@DISK@@C:\r\n|1|2@@DISK@@E:|5|5", {"E:"}},
      {"several markers sharing one bad tail", "@@DISK@@a@@DISK@@b@@DISK@@c|7|", {}},
      {"several markers sharing one good tail", "@@DISK@@a@@DISK@@b|7|1", {"a@@DISK@@b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> names;
    // The loop refers to a member of the returned record, which keeps that whole temporary alive
    // until the loop ends.
    for (const DiskSpec& disk : parse_windows(c.text, target_for("h"), "h").disks) names.push_back(disk.name);
    EXPECT_EQ(names, c.names);
  }
}

// Output a hostile host may print, 2 MiB each: every marker used to rescan the
// rest of the text (512 KiB took 23 s, the 8 MiB cap about an hour and a
// half); each is now read in one pass.
TEST(ParseWindows, HostileDiskMarkersAreReadInOnePass) {
  // 2 MiB of an eight-byte marker is 262144 markers.
  std::string markers;
  while (markers.size() < (2u << 20)) markers += "@@DISK@@";
  const std::string digits(2u << 20, '9');
  struct Case {
    const char* label;
    std::string text;
    std::size_t disks;
  };
  // The second row lacks the bar after its size, so none of the markers can match. The third is
  // complete: the first marker takes all the others into its device, which makes one disk.
  const Case cases[] = {
      {"markers without a separator", markers, 0},
      {"markers sharing one endless size", markers + "|" + digits, 0},
      {"markers sharing one endless free size", markers + "|1|" + digits, 1},
      {"marker, device, marker", [&] {
         // Each free size would have to start where the next marker stands, so every match fails
         // at its last field.
         std::string text;
         while (text.size() < (2u << 20)) text += "@@DISK@@C:|1|";
         return text;
       }(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Counts are all that is asserted; a parser that rescans would show as a very long run, not as
    // a failed check.
    EXPECT_EQ(parse_windows(c.text, target_for("h"), "h").disks.size(), c.disks);
  }
}

// Both helpers work on UTF-8 characters, not bytes, so that cut or damaged host output stays valid
// text.
TEST(DiscoveryText, LenientUtf8AndExcerpts) {
  using discovery_text::decode_utf8_lenient;
  using discovery_text::first_chars;
  EXPECT_EQ(decode_utf8_lenient("caf\xc3\xa9"), "caf\xc3\xa9");
  // The byte ff cannot occur in UTF-8 and becomes U+FFFD, the bytes ef bf bd. The literal is split
  // because b is a hex digit and would be read as part of the escape.
  EXPECT_EQ(decode_utf8_lenient("a\xff" "b"), "a\xef\xbf\xbd" "b");
  // A truncated three-byte sequence is one replacement, not two.
  EXPECT_EQ(decode_utf8_lenient("\xe2\x82" "x"), "\xef\xbf\xbd" "x");
  // These bytes would encode U+D800, which UTF-8 forbids, so each of the three is replaced by
  // itself.
  EXPECT_EQ(decode_utf8_lenient("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // a surrogate
  // Two characters of two bytes each: a limit of 2 keeps four bytes.
  EXPECT_EQ(first_chars("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9");
  // A limit beyond the end returns the text as it is.
  EXPECT_EQ(first_chars("ab", 200), "ab");
}

}  // namespace
}  // namespace varnmoor
