// varnmoor-cli plan: the sync-time estimate and wave schedule of a project.
#include <algorithm>
#include <iostream>

#include <fmt/format.h>

#include "commands.h"
#include "planning/sync_schedule.h"
#include "util/number_format.h"

namespace varnmoor::cli {

namespace {

std::string mbps(double value) { return format_grouped(value) + " Mbit/s"; }

// Which rate each kind of transfer runs at, in one line.
std::string link_line(const TargetConfig& target, double uplink_mbps) {
  // A throttle of zero or less counts as not set. With a throttle of 200 and an uplink of 1000,
  // replication is shown at 200 and uploads at 1000; without the throttle both are shown at 1000.
  if (target.bandwidth_throttling_mbps > 0) {
    return fmt::format("MGN replication at {} (the target's bandwidth throttle); image uploads at {} (uplink)",
                       mbps(target.bandwidth_throttling_mbps), mbps(uplink_mbps));
  }
  return fmt::format("MGN replication and image uploads at {} (uplink; --uplink-mbps sets it)", mbps(uplink_mbps));
}

// Takes two passes over the servers: the first finds the width of the host column, the second
// writes the rows.
std::string wave_table(const planning::WaveSchedule& wave) {
  // Starts at the width of the heading "Host", so short names such as "db" still line up under it;
  // a name of 11 characters widens the column to 11.
  std::size_t host_width = 4;
  for (const auto& entry : wave.servers) host_width = std::max(host_width, entry.hostname.size());
  std::string text = fmt::format("Wave {}: {} server(s), {} GB, {}\n", wave.wave, wave.servers.size(),
                                 format_grouped(wave.data_gb), planning::format_duration(wave.duration_s));
  // The heading and the server rows go through the same format, which keeps their columns aligned;
  // that is why every cell is passed as text.
  const auto row = [&](const std::string& host, const std::string& method, const std::string& data,
                       const std::string& rate, const std::string& slot, const std::string& start,
                       const std::string& takes, const std::string& end) {
    // The nested braces take the column width from the argument right after the host, so host and
    // host_width must stay next to each other. The last column is not padded, which avoids
    // trailing spaces.
    return fmt::format("  {:<{}}  {:<6}  {:>9}  {:>6}  {:>4}  {:<8}  {:<8}  {}\n", host, host_width, method, data, rate,
                       slot, start, takes, end);
  };
  text += row("Host", "Method", "Data GB", "Mbit/s", "Slot", "Starts", "Takes", "Ends");
  for (const auto& entry : wave.servers) {
    // A link rate of zero marks a server that transfers nothing, such as a rebuild, and its rate
    // is shown as "-" rather than 0.
    const bool moves_data = entry.sync.link_mbps > 0;
    text += row(entry.hostname, to_string(entry.method), format_grouped(entry.sync.data_gb),
                moves_data ? format_grouped(entry.sync.link_mbps) : "-", std::to_string(entry.slot),
                planning::format_duration(entry.start_s), planning::format_duration(entry.sync.seconds),
                planning::format_duration(entry.end_s));
  }
  return text;
}

}  // namespace

Command plan_command() {
  return {{.name = "plan",
           .arguments = "PROJECT",
           .summary = "Print the sync-time estimate and wave schedule: per wave a table of its servers, the data\n"
                      "each first replication moves (used GB where known, else disk size), the time at the\n"
                      "link's rate and the slot it runs in at the run's concurrency, then the wave's total.\n"
                      "MGN replication runs at the target's bandwidth throttle when set, else at the uplink;\n"
                      "a rebuild moves no data. Waves follow one another.",
           .min_positionals = 1,
           .max_positionals = 1,
           .options = {{.name = "uplink-mbps",
                        .value_name = "N",
                        .help = "uplink speed in Mbit/s for unthrottled transfers (default 1000)"},
                       {.name = "concurrency", .value_name = "N", .help = "servers migrated at once (default 3)"},
                       {.name = "only", .value_name = "HOST,...", .help = "schedule only these host names"},
                       WAVE_OPTION}},
          [](const ParsedArgs& args) {
            // The lower bound lies above zero because transfer times are worked out from this
            // rate. Both options are read before the project file is opened.
            const double uplink = args.real("uplink-mbps", 0.001, 1e7).value_or(planning::DEFAULT_UPLINK_MBPS);
            const int concurrency = args.whole("concurrency", 1, 256).value_or(planning::DEFAULT_CONCURRENCY);
            MigrationProject project = load_project_file(args.positionals[0]);
            // Tested before the selection by host or wave, so an empty project is reported as such
            // and counts as success.
            if (project.servers.empty()) {
              std::cout << "No servers in the project: nothing to schedule.\n";
              return EXIT_OK;
            }
            // Narrows only the copy in memory; this command does not write the project back.
            project.servers = selected_servers(args, project.servers);
            const planning::Schedule schedule =
                planning::schedule_waves(project.servers, project.target,
                                         {.uplink_mbps = uplink, .concurrency = concurrency});
            // The report is gathered in one string and printed at the end, so an error while
            // building it leaves no half-printed table.
            std::string text = fmt::format(
                "Sync-time estimate: {} server(s) in {} wave(s), {} GB, concurrency {}\n{}\n",
                schedule.server_count(), schedule.waves.size(), format_grouped(schedule.data_gb), concurrency,
                link_line(project.target, schedule.uplink_mbps));
            for (const auto& wave : schedule.waves) text += "\n" + wave_table(wave);
            text += fmt::format("\nAll waves one after another: {}\n", planning::format_duration(schedule.total_s));
            // Differs from the total above when slots would otherwise wait for a wave to end. With
            // concurrency 2, a first wave of 1 h and 3 h and a second of 2 h, the waves in turn
            // take 3 + 2 = 5 h; in one run the 2 h server takes the slot freed after 1 h and all
            // end at 3 h.
            text += fmt::format("One run of every server (a wave's servers start as slots free up): {}\n",
                                planning::format_duration(schedule.single_run_s));
            std::cout << text;
            return EXIT_OK;
          }};
}

}  // namespace varnmoor::cli
