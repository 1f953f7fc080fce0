// varnmoor-cli report: a project's run as one self-contained HTML page.
#include <fmt/format.h>

#include "commands.h"
#include "run_report/run_report.h"
#include "util/clock.h"
#include "util/file_io.h"

namespace varnmoor::cli {

// Builds the command-line entry for an HTML report, with its options and the handler that runs it.
// The handler loads the project, narrows its servers by the options, gathers the ERROR lines and
// hands one RunReport to the renderer. The server selection has to be made before the lines are
// gathered, because the history fallback reads run.servers.
Command report_command() {
  return {{.name = "report",
           .arguments = "PROJECT",
           .summary = "Write the run report of the project as one HTML file that needs nothing else to open: the\n"
                      "summary tiles, a timeline per server drawn from its history, the final table and the ERROR\n"
                      "lines (of --log LOG, a log saved by the window, or else each failure in the history). To\n"
                      "standard output without -o.",
           .min_positionals = 1,
           .max_positionals = 1,
           .options = {{.name = "output", .short_name = 'o', .value_name = "HTML", .help = "write the report here"},
                       {.name = "log", .value_name = "LOG", .help = "take the ERROR lines from this saved log"},
                       {.name = "only", .value_name = "HOST,...", .help = "report only these host names"},
                       WAVE_OPTION}},
          [](const ParsedArgs& args) {
            const std::string& path = args.positionals[0];
            // Both output checks come before the first read, so a refusal leaves the project and
            // the log as they were.
            refuse_output_over_input(path, args.value("output"));
            if (auto log = args.value("log")) refuse_output_over_input(*log, args.value("output"));
            MigrationProject project = load_project_file(path);
            report::RunReport run{.project_name = project.name,
                                  .mode = project.mode,
                                  .region = project.target.region,
                                  .generated_at = now_epoch(),
                                  .servers = selected_servers(args, project.servers)};
            // A saved log is passed on without the server selection, so --only and --wave do not
            // narrow its lines here; the history fallback sees just the selected servers.
            run.error_lines = args.value("log") ? report::error_lines_of_log(read_file(*args.value("log")))
                                                : report::error_lines_from_history(run.servers);
            write_output(args.value("output"), report::render_html(run));
            return EXIT_OK;
          }};
}

}  // namespace varnmoor::cli
