/*
 * Estimates how long each server's data takes to copy and lays the copies out on a timeline.
 * schedule_waves sorts the servers, takes each one's estimate from estimate_sync and places it on
 * the slot that frees first. It does so twice in one pass: on slots renewed for each wave, and on
 * one set shared by all servers, which gives the single-run time for comparison.
 */
#include "planning/sync_schedule.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <queue>
#include <tuple>
#include <utility>

namespace varnmoor::planning {

namespace {

// Bits in a GB over bits per second in a Mbit/s.
constexpr double MEGABITS_PER_GB = 8000.0;

// Turns NaN, infinite and negative values into 0, which the callers read as unknown.
double usable(double value) { return std::isfinite(value) && value > 0 ? value : 0.0; }

double uplink_or_default(double uplink_mbps) {
  return std::isfinite(uplink_mbps) && uplink_mbps > 0 ? uplink_mbps : DEFAULT_UPLINK_MBPS;
}

// `concurrency` slots; each next transfer takes the slot that frees first (the
// lowest-numbered one on a tie), as the engine's first-in-first-out pool does.
class Slots {
 public:
  // Needs at least 1: take reads the top of the queue, which must not be empty. schedule_waves
  // ensures this.
  explicit Slots(int concurrency) {
    for (int slot = 1; slot <= concurrency; ++slot) free_at_.push({0.0, slot});
  }

  // (slot, start) of a transfer of `seconds`.
  std::pair<int, double> take(double seconds) {
    auto [start, slot] = free_at_.top();
    free_at_.pop();
    free_at_.push({start + seconds, slot});
    // The transfer placed last need not end last: on two slots, 10 s and then 3 s end at 10.
    end_ = std::max(end_, start + seconds);
    return {slot, start};
  }

  double end() const { return end_; }

 private:
  using Entry = std::pair<double, int>;  // free from, slot
  // std::greater puts the smallest pair on top: earliest time first, then lowest slot.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> free_at_;
  double end_ = 0.0;
};

}  // namespace

double replication_data_gb(const SourceServer& server) {
  double total = 0.0;
  for (const auto& disk : server.disks) {
    const double size = usable(disk.size_gb);
    const double used = usable(disk.used_gb);
    // With size 100, a use of 40 counts 40, a use of 150 counts 100 and an unknown use counts 100;
    // with the size unknown, a use of 30 counts 30.
    total += used > 0 ? (size > 0 ? std::min(used, size) : used) : size;
  }
  return total;
}

SyncEstimate estimate_sync(const SourceServer& server, const TargetConfig& target, double uplink_mbps) {
  SyncEstimate estimate;
  if (server.method == MigrationMethod::EC2) return estimate;  // a rebuild copies no data
  estimate.data_gb = replication_data_gb(server);
  estimate.throttled = server.method == MigrationMethod::MGN && target.bandwidth_throttling_mbps > 0;
  estimate.link_mbps =
      estimate.throttled ? static_cast<double>(target.bandwidth_throttling_mbps) : uplink_or_default(uplink_mbps);
  // 100 GB at 1000 Mbit/s is 100 * 8000 / 1000 = 800 s. The rate is above 0 on either branch, so
  // the division is sound.
  estimate.seconds = estimate.data_gb * MEGABITS_PER_GB / estimate.link_mbps;
  return estimate;
}

std::vector<SourceServer> in_run_order(std::vector<SourceServer> servers) {
  std::stable_sort(servers.begin(), servers.end(), [](const SourceServer& a, const SourceServer& b) {
    return std::tie(a.wave, a.priority, a.hostname) < std::tie(b.wave, b.priority, b.hostname);
  });
  return servers;
}

std::size_t Schedule::server_count() const {
  std::size_t count = 0;
  for (const auto& wave : waves) count += wave.servers.size();
  return count;
}

Schedule schedule_waves(const std::vector<SourceServer>& servers, const TargetConfig& target,
                        const ScheduleOptions& options) {
  Schedule schedule;
  schedule.uplink_mbps = uplink_or_default(options.uplink_mbps);
  schedule.concurrency = std::max(1, options.concurrency);
  // More slots than servers change nothing; bounding them keeps a huge
  // concurrency from filling memory with empty slots.
  const int slots = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(schedule.concurrency), std::max<std::size_t>(1, servers.size())));

  // Two slots, wave 1 with 100 s and 40 s, wave 2 with 50 s: the waves take 100 + 50 = 150 s,
  // while in a single run the third server starts at 40 and all is done at 100.
  Slots single_run(slots);
  std::optional<Slots> wave_slots;
  for (const SourceServer& server : in_run_order(servers)) {
    // The servers are sorted by wave, so comparing with the last wave is enough to find a new one.
    if (schedule.waves.empty() || schedule.waves.back().wave != server.wave) {
      // A wave's duration is final only when the next wave opens; the last wave's is added after
      // the loop.
      if (!schedule.waves.empty()) schedule.total_s += schedule.waves.back().duration_s;
      schedule.waves.push_back(WaveSchedule{.wave = server.wave, .starts_at_s = schedule.total_s});
      wave_slots.emplace(slots);
    }
    WaveSchedule& wave = schedule.waves.back();
    ScheduledServer entry{.uid = server.uid(),
                          .hostname = server.hostname,
                          .method = server.method,
                          .priority = server.priority,
                          .sync = estimate_sync(server, target, schedule.uplink_mbps)};
    std::tie(entry.slot, entry.start_s) = wave_slots->take(entry.sync.seconds);
    entry.end_s = entry.start_s + entry.sync.seconds;
    single_run.take(entry.sync.seconds);
    wave.data_gb += entry.sync.data_gb;
    wave.duration_s = wave_slots->end();
    schedule.data_gb += entry.sync.data_gb;
    wave.servers.push_back(std::move(entry));
  }
  if (!schedule.waves.empty()) schedule.total_s += schedule.waves.back().duration_s;
  schedule.single_run_s = single_run.end();
  return schedule;
}

std::string format_duration(double seconds) {
  constexpr double HUNDRED_YEARS_S = 100.0 * 365.25 * 86400.0;
  // Tested before rounding, since llround has no valid result for a value outside the range of
  // long long.
  if (!std::isfinite(seconds) || seconds > HUNDRED_YEARS_S) return "over 100 years";
  const auto whole = static_cast<long long>(std::llround(std::max(0.0, seconds)));
  const auto pair = [](long long major, const char* major_unit, long long minor, const char* minor_unit) {
    return std::to_string(major) + major_unit + " " + std::to_string(minor) + minor_unit;
  };
  if (whole < 60) return std::to_string(whole) + "s";
  if (whole < 3600) return pair(whole / 60, "m", whole % 60, "s");
  const long long minutes = (whole + 30) / 60;  // shown to the minute from here on
  // Tests the rounded minutes, so 86370 s becomes 1440 minutes and shows as "1d 0h", not "24h 0m".
  if (minutes < 24 * 60) return pair(minutes / 60, "h", minutes % 60, "m");
  // Rounded from the seconds again, not from the minutes, which would round twice.
  const long long hours = (whole + 1800) / 3600;
  return pair(hours / 24, "d", hours % 24, "h");
}

}  // namespace varnmoor::planning
