// The run report: one self-contained HTML file (no script, no external
// resource, so it opens offline and can be mailed) with the run's summary
// tiles, a timeline per server drawn as inline SVG from its history (one bar
// per state, coloured as the monitor colours states), the final table and the
// log's ERROR lines.
//
// Every text from the project or the log is escaped; timestamps that are not
// finite are skipped. The output grows linearly with the servers and their
// history (about 2.6 KB per server of eleven states).
//
// Pure functions: safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "models/enums.h"
#include "models/log_record.h"
#include "models/source_server.h"

namespace varnmoor::report {

struct RunReport {
  std::string project_name;
  std::string mode;    // "simulated" or "live"
  std::string region;
  double generated_at = 0.0;          // seconds since the epoch
  std::vector<SourceServer> servers;  // in the order the tables show them
  std::vector<std::string> error_lines;  // log lines at ERROR, rendered
};

// The monitor's row colours: OK green for COMPLETED, red for FAILED and
// TEST_FAILED, grey for CANCELLED, dark orange for every other state.
std::string_view state_colour(ServerState state);

// The monitor's tiles, counted over `servers`.
struct TileCounts {
  int total = 0;
  int running = 0;
  int migrated = 0;
  int failed = 0;
  int queued = 0;  // total less the three others
};
TileCounts count_tiles(const std::vector<SourceServer>& servers);

// The ERROR lines a run logged for its failures, rebuilt from the servers'
// history (every FAILED entry as the engine logs it: "FAILED: " and the
// detail) for a report made without the log, in time order.
std::vector<std::string> error_lines_from_history(const std::vector<SourceServer>& servers);

// The lines of a saved log (the window's or the command line's format) whose
// level is ERROR; continuation lines of a multi-line message come along.
std::vector<std::string> error_lines_of_log(std::string_view log_text);

std::string render_html(const RunReport& report);

}  // namespace varnmoor::report
