/*
 * Checks how a migration plan is laid out in time: the data each server has to move, the seconds
 * that takes at the rate in force, and the packing of servers onto parallel slots, wave after
 * wave. Most schedule cases render the result as text through one helper, so a whole layout is
 * compared at once, with the totals checked beside it. The last two tests cover the parts
 * underneath and on top: the gigabytes counted for a set of disks, and the wording of a duration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "planning/sync_schedule.h"

namespace varnmoor::planning {
namespace {

// A server with one disk of `size_gb` (used space unknown).
SourceServer server(const std::string& name, int wave, int priority, double size_gb,
                    MigrationMethod method = MigrationMethod::MGN) {
  // The address is the same for all servers. Used space stays unset, so the full disk size counts
  // as data to move.
  SourceServer s{.hostname = name, .ip_address = "10.0.0.1"};
  s.wave = wave;
  s.priority = priority;
  s.method = method;
  s.disks = {DiskSpec{.name = "disk-0", .size_gb = size_gb}};
  return s;
}

// "wave N @start: host slot start-end, ... | duration", one line per wave.
std::vector<std::string> layout(const Schedule& schedule) {
  // Slots are numbered from 1, and a server's times count from the start of its own wave, not of
  // the plan. {:g} keeps six significant digits, which is enough for the values used here.
  std::vector<std::string> lines;
  for (const auto& wave : schedule.waves) {
    std::string line = fmt::format("wave {} @{:g}:", wave.wave, wave.starts_at_s);
    for (const auto& entry : wave.servers) {
      line += fmt::format(" {} {} {:g}-{:g}", entry.hostname, entry.slot, entry.start_s, entry.end_s);
    }
    lines.push_back(line + fmt::format(" | {:g}", wave.duration_s));
  }
  return lines;
}

// One plan with its expected result. The total is the time with waves run one after another; the
// single-run time is for all servers sharing the slots in one run, without waiting for a wave to
// end. The two differ only where a plan has several waves.
struct ScheduleCase {
  const char* name;
  std::vector<SourceServer> servers;
  // In Mbit/s; 0 means no throttle, so the uplink sets the rate.
  int throttle_mbps;
  ScheduleOptions options;
  std::vector<std::string> expected_layout;
  double expected_total_s;
  double expected_single_run_s;
};

// At 1,000 Mbit/s a GB takes 8 s; at 100 Mbit/s, 80 s.
TEST(ScheduleWaves, PacksEachWaveOntoTheSlotsInRunOrder) {
  // Two cases traced. With concurrency 2, a and b start at 0; a ends at 800 and c takes slot 1
  // until 3200; b ends at 1600 and d takes slot 2 until 2000, so the wave lasts 3200. In the case
  // with several waves, x holds slot 1 until 8000 and "late" waits for that, giving 8000 + 800 =
  // 8800. In a single run it would follow z on slot 2, from 1600 to 2400, so x alone sets the
  // 8000.
  const ScheduleCase cases[] = {
      {"one server, uplink", {server("solo", 1, 5, 1000)}, 0, {}, {"wave 1 @0: solo 1 0-8000 | 8000"}, 8000, 8000},
      {"one server, throttle set", {server("solo", 1, 5, 1000)}, 100, {}, {"wave 1 @0: solo 1 0-80000 | 80000"},
       80000, 80000},
      {"one server, slower uplink given", {server("solo", 1, 5, 1000)}, 0, {.uplink_mbps = 250},
       {"wave 1 @0: solo 1 0-32000 | 32000"}, 32000, 32000},
      {"concurrency 1: one after another, by priority before name",
       {server("a", 1, 3, 300), server("b", 1, 1, 100), server("c", 1, 2, 200)}, 0, {.concurrency = 1},
       {"wave 1 @0: b 1 0-800 c 1 800-2400 a 1 2400-4800 | 4800"}, 4800, 4800},
      {"concurrency 2: the next server takes the slot that frees first",
       {server("a", 1, 1, 100), server("b", 1, 1, 200), server("c", 1, 1, 300), server("d", 1, 1, 50)}, 0,
       {.concurrency = 2}, {"wave 1 @0: a 1 0-800 b 2 0-1600 c 1 800-3200 d 2 1600-2000 | 3200"}, 3200, 3200},
      {"more slots than servers: all start at once",
       {server("a", 1, 1, 100), server("b", 1, 1, 200)}, 0, {.concurrency = 10},
       {"wave 1 @0: a 1 0-800 b 2 0-1600 | 1600"}, 1600, 1600},
      {"several waves: a wave starts when the one before has ended; one run overlaps them",
       {server("late", 2, 1, 100), server("x", 1, 1, 1000), server("y", 1, 1, 100), server("z", 1, 1, 100)}, 0,
       {.concurrency = 2},
       {"wave 1 @0: x 1 0-8000 y 2 0-800 z 2 800-1600 | 8000", "wave 2 @8000: late 1 0-800 | 800"}, 8800, 8000},
      {"throttle applies to MGN only: an image upload runs at the uplink, a rebuild moves nothing",
       {server("mgn", 1, 1, 100), server("image", 1, 2, 100, MigrationMethod::VMIE),
        server("rebuild", 1, 3, 5000, MigrationMethod::EC2)},
       100, {.concurrency = 1}, {"wave 1 @0: mgn 1 0-8000 image 1 8000-8800 rebuild 1 8800-8800 | 8800"}, 8800, 8800},
      {"concurrency below 1 counts as 1, an uplink of 0 as the default",
       {server("a", 1, 1, 100), server("b", 1, 1, 100)}, 0, {.uplink_mbps = 0, .concurrency = 0},
       {"wave 1 @0: a 1 0-800 b 1 800-1600 | 1600"}, 1600, 1600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Schedule schedule =
        schedule_waves(c.servers, TargetConfig{.bandwidth_throttling_mbps = c.throttle_mbps}, c.options);
    // Compares order, slots and times together; the numeric totals are checked separately because
    // the text is rounded.
    EXPECT_EQ(layout(schedule), c.expected_layout);
    EXPECT_DOUBLE_EQ(schedule.total_s, c.expected_total_s);
    EXPECT_DOUBLE_EQ(schedule.single_run_s, c.expected_single_run_s);
    // A rebuild that moves no data still counts as a scheduled server.
    EXPECT_EQ(schedule.server_count(), c.servers.size());
  }
}

// Waves 1 and 3 are used on purpose: the gap must not create an empty wave, so the second entry
// carries number 3. The throttle of 500 holds for the MGN server, while the image upload runs at
// the uplink's 2000, where 40 GB is 320,000 Mbit and takes 160 s.
TEST(ScheduleWaves, SumsDataPerWaveAndReportsTheRateUsed) {
  const Schedule schedule = schedule_waves(
      {server("a", 1, 1, 100), server("b", 1, 1, 250), server("c", 3, 1, 40, MigrationMethod::VMIE)},
      TargetConfig{.bandwidth_throttling_mbps = 500}, {.uplink_mbps = 2000});
  ASSERT_EQ(schedule.waves.size(), 2u);
  EXPECT_DOUBLE_EQ(schedule.waves[0].data_gb, 350);
  EXPECT_DOUBLE_EQ(schedule.waves[1].data_gb, 40);
  EXPECT_DOUBLE_EQ(schedule.data_gb, 390);
  EXPECT_EQ(schedule.waves[1].wave, 3);
  const SyncEstimate& mgn = schedule.waves[0].servers[0].sync;
  EXPECT_TRUE(mgn.throttled);
  EXPECT_DOUBLE_EQ(mgn.link_mbps, 500);
  const SyncEstimate& upload = schedule.waves[1].servers[0].sync;
  EXPECT_FALSE(upload.throttled);
  EXPECT_DOUBLE_EQ(upload.link_mbps, 2000);
  EXPECT_DOUBLE_EQ(upload.seconds, 160);
}

TEST(ScheduleWaves, AnEmptyPlanHasNoWaves) {
  const Schedule schedule = schedule_waves({}, TargetConfig{}, {});
  EXPECT_TRUE(schedule.waves.empty());
  EXPECT_EQ(schedule.total_s, 0);
  EXPECT_EQ(schedule.single_run_s, 0);
}

// Each disk is judged on its own and the results are added: 10 used of 100, plus 300 of unknown
// use, gives 310. Used space is capped at the size only when there is a size, so 600 of 500 counts
// as 500, but 75 of 0 stays 75. A negative used value is ignored in favour of the size, which is
// how the last case reaches 10.
TEST(ReplicationData, TakesUsedSpaceWhereKnownElseTheSize) {
  const struct {
    const char* name;
    std::vector<DiskSpec> disks;
    double expected_gb;
  } cases[] = {
      {"no disks", {}, 0},
      {"size only", {{.size_gb = 200}, {.size_gb = 1000}}, 1200},
      {"used space known", {{.size_gb = 500, .used_gb = 120}}, 120},
      {"used beyond the size (a bad record) is held to the size", {{.size_gb = 500, .used_gb = 600}}, 500},
      {"used space without a size", {{.size_gb = 0, .used_gb = 75}}, 75},
      {"mixed disks", {{.size_gb = 100, .used_gb = 10}, {.size_gb = 300}}, 310},
      {"negative and non-finite values count as nothing",
       {{.size_gb = -50}, {.size_gb = NAN}, {.size_gb = INFINITY}, {.size_gb = 10, .used_gb = -3}}, 10},
  };
  for (const auto& c : cases) {
    SourceServer s{.hostname = "h"};
    s.disks = c.disks;
    EXPECT_DOUBLE_EQ(replication_data_gb(s), c.expected_gb) << c.name;
  }
}

// The value is rounded to the smaller unit shown, and rounding may carry into the next unit. 8000
// s is 2h 13m 20s and shows 13m, while 8029 s is 2h 13m 49s and shows 14m. 86399 s rounds up to 24
// hours and so becomes "1d 0h". Negative input shows as zero; NaN and infinity share the text for
// very long times.
TEST(FormatDuration, ShowsTheTwoLargestUnits) {
  const struct {
    double seconds;
    const char* expected;
  } cases[] = {
      {0, "0s"},          {0.4, "0s"},           {44.6, "45s"},        {59.4, "59s"},      {60, "1m 0s"},
      {800, "13m 20s"},   {3599, "59m 59s"},     {3600, "1h 0m"},      {8000, "2h 13m"},   {8029, "2h 14m"},
      {86399, "1d 0h"},   {86400 * 3 + 4 * 3600 + 1700, "3d 4h"},      {-5, "0s"},
      {1e12, "over 100 years"}, {INFINITY, "over 100 years"},          {NAN, "over 100 years"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.seconds), c.expected) << c.seconds;
}

}  // namespace
}  // namespace varnmoor::planning
