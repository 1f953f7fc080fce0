// Fuzzes what the plan and the run report make of a hostile project and log:
// the input is a project file's text, a NUL, and a saved log's text. The
// project is read as `load` reads it, then scheduled wave by wave and rendered
// as the run report with the log's ERROR lines. Besides the sanitizers' checks:
//   - no markup from the input reaches the page (every text is escaped);
//   - the page grows at most linearly with the input;
//   - every line taken from the log is an ERROR record's;
//   - the schedule's times are never negative.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "models/project.h"
#include "planning/sync_schedule.h"
#include "run_report/run_report.h"
#include "util/json.h"

namespace {

using varnmoor::fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [project_text, log_text] = varnmoor::fuzz::split_at_nul<2>(varnmoor::fuzz::as_text(data, size));

  const std::vector<std::string> errors = varnmoor::report::error_lines_of_log(log_text);
  for (const std::string& line : errors) require(line.compare(8, 7, " ERROR ") == 0, "only ERROR records are taken");

  varnmoor::MigrationProject project;
  try {
    project = varnmoor::MigrationProject::from_dict(varnmoor::parse_json(project_text));
  } catch (const std::invalid_argument&) {
    return 0;  // not a project, or a server without host name
  } catch (const std::runtime_error&) {
    return 0;  // not JSON
  }

  const varnmoor::planning::Schedule schedule =
      varnmoor::planning::schedule_waves(project.servers, project.target, {.concurrency = 2});
  require(schedule.server_count() == project.servers.size(), "every server is scheduled");
  require(!(schedule.total_s < 0) && !(schedule.single_run_s < 0), "no negative duration");
  for (const auto& wave : schedule.waves) require(!(wave.duration_s < 0), "no negative wave");

  varnmoor::report::RunReport report{.project_name = project.name,
                                     .mode = project.mode,
                                     .region = project.target.region,
                                     .generated_at = project.updated,
                                     .servers = project.servers,
                                     .error_lines = errors};
  const std::string html = varnmoor::report::render_html(report);
  const auto count = [&html](const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = html.find(part); at != std::string::npos; at = html.find(part, at + 1)) ++found;
    return found;
  };
  for (const char* markup : {"<script", "<img", "<iframe", "<a ", "<link", "<object", "<embed", "<body", "<html"}) {
    require(count(markup) <= (std::string(markup) == "<body" || std::string(markup) == "<html" ? 1u : 0u),
            "no markup from the input");
  }
  require(count("<style") == 1 && count("<meta") == 1 && count("<title>") == 1 + count("<rect "),
          "the page's own markup only");
  require(html.size() <= 16384 + 64 * size, "the page grows linearly with the input");
  return 0;
}
