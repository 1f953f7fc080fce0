// The "host" column beside a column of VM names: in an export of VMs it is the
// ESXi host, so it never becomes the server's host name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/inventory_csv.h"

namespace varnmoor::inventory {
namespace {

std::vector<std::string> host_names(const ImportResult& result) {
  std::vector<std::string> names;
  for (const auto& server : result.servers) names.push_back(server.hostname);
  return names;
}

TEST(HostColumn, BesideVmNamesTheHostColumnIsNotTheHostNameAndOneWarningSaysSo) {
  struct Case {
    std::string header;  // the two columns of names, then memory
    bool host_first;
    std::string used, ignored;
  } cases[] = {
      {"VM,Host,Memory", false, "VM", "Host"},
      {"Host,VM Name,Memory", true, "VM Name", "Host"},  // the order of the columns does not matter
      {"Name,Host,Memory", false, "Name", "Host"},       // though otherwise the later of two aliases wins
      {"hostname, host ,ram", false, "hostname", " host "},
  };
  const std::vector<std::pair<std::string, std::string>> vms{{"web-1", "esx01"}, {"web-2", "esx01"}, {"db-1", "esx02"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    std::string csv = c.header + "\n";
    for (const auto& [vm, host] : vms) csv += (c.host_first ? host + "," + vm : vm + "," + host) + ",16\n\n";
    const ImportResult result = import_csv(csv, /*is_text=*/true);
    EXPECT_EQ(host_names(result), (std::vector<std::string>{"web-1", "web-2", "db-1"}));
    EXPECT_EQ(result.warnings,
              std::vector<std::string>{"line 1: columns '" + c.used + "' and '" + c.ignored +
                                       "' could both be the host name; host names are read from '" + c.used +
                                       "', and '" + c.ignored +
                                       "' (most likely the ESXi host each VM runs on) is not imported"});
    EXPECT_EQ(result.columns, (std::vector<std::string>{"hostname", "ram_gb"}));
    EXPECT_EQ(result.servers.at(2).ram_gb, 16.0);
  }
}

TEST(HostColumn, AloneItIsStillTheHostName) {
  struct Case {
    const char* csv;
    const char* hostname;
  } cases[] = {{"Host,ram\nweb-1,8\n", "web-1"},
               {"HOST,ram\nweb-1,8\n", "web-1"},
               {"host,ram,Host\nweb-1,8,web-1b\n", "web-1b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    const ImportResult result = import_csv(c.csv, /*is_text=*/true);
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    ASSERT_EQ(result.servers.size(), 1u);
    EXPECT_EQ(result.servers[0].hostname, c.hostname);
    EXPECT_EQ(result.servers[0].ram_gb, 8.0);
  }
}

TEST(HostColumn, OneRecordFollowsTheSameRule) {
  EXPECT_EQ(row_to_server({{"Host", "esx01"}, {"VM", "web-1"}, {"Host", "esx02"}}, 2).server.hostname, "web-1");
  EXPECT_EQ(row_to_server({{"Host", "web-1"}, {"ip", "10.0.0.1"}}, 2).server.hostname, "web-1");
}

}  // namespace
}  // namespace varnmoor::inventory
