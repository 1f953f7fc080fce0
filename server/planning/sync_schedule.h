// How long the data of a plan takes to reach AWS, server by server and wave by
// wave.
//
// A server's first replication moves its disks' used space (their size where
// the use is unknown). MGN replication runs at the target's bandwidth throttle
// when one is set, else at the uplink the operator gives; a VM Import/Export
// upload always runs at the uplink (the throttle is an MGN setting), and a
// rebuild moves nothing. Each transfer is taken to run at that rate whatever
// runs beside it: the throttle limits each replicating server on its own, and
// an operator who shares one uplink between the concurrent servers gives the
// share each one gets.
//
// The schedule packs the servers of each wave onto `concurrency` slots in the
// order a run starts them (priority, then host name): each server takes the
// slot that frees first. A wave starts when the wave before it has ended,
// since waves are the operator's cutover windows.
//
// Everything here is a pure function of its arguments: safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "models/records.h"
#include "models/source_server.h"

namespace varnmoor::planning {

inline constexpr double DEFAULT_UPLINK_MBPS = 1000.0;
inline constexpr int DEFAULT_CONCURRENCY = 3;

// The data one server moves, the rate it moves at and the time that takes.
struct SyncEstimate {
  double data_gb = 0.0;    // GB of 10^9 bytes
  double link_mbps = 0.0;  // Mbit/s of 10^6 bits; 0 for a rebuild
  bool throttled = false;  // the rate is the target's MGN bandwidth throttle
  double seconds = 0.0;
};

// Sum over the disks of the used GB where known (above 0; at most the disk's
// size when that is known), else the size. Negative and non-finite values count
// as 0.
double replication_data_gb(const SourceServer& server);

// The estimate of one server; an uplink that is not a positive number means
// DEFAULT_UPLINK_MBPS.
SyncEstimate estimate_sync(const SourceServer& server, const TargetConfig& target,
                           double uplink_mbps = DEFAULT_UPLINK_MBPS);

struct ScheduleOptions {
  double uplink_mbps = DEFAULT_UPLINK_MBPS;  // not a positive number: DEFAULT_UPLINK_MBPS
  int concurrency = DEFAULT_CONCURRENCY;     // raised to 1 when lower
};

struct ScheduledServer {
  std::string uid;
  std::string hostname;
  MigrationMethod method = MigrationMethod::MGN;
  int priority = 0;
  SyncEstimate sync;
  int slot = 1;          // 1 .. concurrency
  double start_s = 0.0;  // from the start of the wave
  double end_s = 0.0;
};

struct WaveSchedule {
  int wave = 0;
  double starts_at_s = 0.0;  // from the start of the first wave
  double data_gb = 0.0;
  double duration_s = 0.0;   // until its last server has synced
  std::vector<ScheduledServer> servers;  // in run order
};

struct Schedule {
  double uplink_mbps = DEFAULT_UPLINK_MBPS;
  int concurrency = DEFAULT_CONCURRENCY;
  std::vector<WaveSchedule> waves;  // ascending wave numbers
  double data_gb = 0.0;
  double total_s = 0.0;       // the waves one after another
  double single_run_s = 0.0;  // every server in one run, the next starting as soon as a slot frees

  std::size_t server_count() const;
};

// The servers in the order a run of all of them starts them: wave, priority,
// then host name, all ascending (stable for equal keys).
std::vector<SourceServer> in_run_order(std::vector<SourceServer> servers);

Schedule schedule_waves(const std::vector<SourceServer>& servers, const TargetConfig& target,
                        const ScheduleOptions& options = {});

// A duration for people: "0s", "45s", "13m 20s", "2h 13m", "3d 4h" (rounded to
// the unit shown last); "over 100 years" beyond that and for non-finite values.
std::string format_duration(double seconds);

}  // namespace varnmoor::planning
