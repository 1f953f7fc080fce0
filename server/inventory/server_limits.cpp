/*
 * Blanks the values of a server that pass their limits, in place, and adds one warning for each.
 * CPU count, memory and number of disks are tested first, then the size of each disk.
 */
#include "inventory/server_limits.h"

#include <fmt/format.h>

namespace varnmoor::inventory {

void check_server_limits(SourceServer& server, std::string_view where, std::vector<std::string>& warnings) {
  // The values are quoted, so that the import's summary counts warnings of a kind together.
  constexpr std::string_view CORRECT_IT = "Correct it in the inventory and import again.";
  if (server.cpus > MAX_SERVER_CPUS) {
    warnings.push_back(fmt::format("{}: '{}' has cpus='{}', more than any server has ({} at most); the CPU count "
                                   "is left empty. {}",
                                   where, server.hostname, server.cpus, MAX_SERVER_CPUS, CORRECT_IT));
    // Reset only after the warning is built, because the warning quotes the old value.
    server.cpus = 0;
  }
  // Written as a negation so that NaN, for which every comparison is false, is blanked as well.
  if (!(server.ram_gb <= MAX_SERVER_RAM_GB)) {
    warnings.push_back(fmt::format("{}: '{}' has ram_gb='{}', more memory than any server has ({} GiB at most); "
                                   "the memory size is left empty. {}",
                                   where, server.hostname, server.ram_gb, MAX_SERVER_RAM_GB, CORRECT_IT));
    server.ram_gb = 0.0;
  }
  if (server.disks.size() > MAX_SERVER_DISKS) {
    warnings.push_back(fmt::format("{}: '{}' has disks='{}', more disks than any server has ({} at most); the "
                                   "disks are left empty. {}",
                                   where, server.hostname, server.disks.size(), MAX_SERVER_DISKS, CORRECT_IT));
    server.disks.assign(1, DiskSpec{.name = "disk-0", .size_gb = 0.0, .boot = true});
    // The disks were just replaced by one of 0 GB, so there is no size left to test.
    return;
  }
  for (DiskSpec& disk : server.disks) {
    // A NaN size fails this test too and is blanked below.
    if (disk.size_gb <= MAX_DISK_GB) continue;
    warnings.push_back(fmt::format("{}: '{}' has disk '{}' of size_gb='{}', larger than any disk ({} GB at most); "
                                   "its size is left empty. {}",
                                   where, server.hostname, disk.name, disk.size_gb, MAX_DISK_GB, CORRECT_IT));
    disk.size_gb = 0.0;
    disk.used_gb = 0.0;  // a share of a size no one knows
  }
}

}  // namespace varnmoor::inventory
