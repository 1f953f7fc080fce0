// Values no server has: the largest CPU count, memory, disk and number of
// disks an inventory may give a server before its value is taken for a slip
// (16384 MiB read as GiB, a disk count read as a size) rather than sized on.
//
// Every import calls check_server_limits on each server it makes. A value past
// its limit is left empty (see below), so that validate flags the server until
// the operator corrects it, and right-sizing does not size on it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "models/source_server.h"

namespace varnmoor::inventory {

// The largest EC2 instances offer 448 vCPUs and 24 TiB of memory, and one EBS
// volume holds at most 64 TiB: a server with more, or with more than 64 disks,
// is far more likely a slip in the export than a server anyone could migrate.
inline constexpr int MAX_SERVER_CPUS = 448;
inline constexpr double MAX_SERVER_RAM_GB = 24576.0;
inline constexpr double MAX_DISK_GB = 65536.0;
inline constexpr std::size_t MAX_SERVER_DISKS = 64;

// True when every value of `server` is within the limits: the cheap test an
// import makes on each server before it builds the prefix of any warning.
inline bool within_server_limits(const SourceServer& server) {
  if (server.cpus > MAX_SERVER_CPUS || !(server.ram_gb <= MAX_SERVER_RAM_GB)) return false;
  if (server.disks.size() > MAX_SERVER_DISKS) return false;
  for (const DiskSpec& disk : server.disks) {
    if (!(disk.size_gb <= MAX_DISK_GB)) return false;
  }
  return true;
}

// True when right-sizing has what it sizes on: a CPU count and memory, neither
// left empty. An import right-sizes only such a server; validate reports the others.
inline bool sizing_values_known(const SourceServer& server) { return server.cpus > 0 && server.ram_gb > 0.0; }

// Leaves empty each value of `server` past its limit, with one warning each
// in `warnings` naming the host and the value, prefixed by `where` ("line 12",
// "vInfo row 7"). Empty means: a CPU count or memory of 0, a disk of 0 GB, and
// for more disks than MAX_SERVER_DISKS one boot disk "disk-0" of 0 GB in place
// of them all (the plan check reports each as unknown).
void check_server_limits(SourceServer& server, std::string_view where, std::vector<std::string>& warnings);

}  // namespace varnmoor::inventory
