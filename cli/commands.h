// The commands of varnmoor-cli and what they share.
//
// Each command returns the process exit status: 0 on success, 1 when the work
// found problems. Failures to read or write a file throw std::exception (exit
// status 2, like bad usage); so does output that standard output cannot take.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "models/project.h"
#include "orchestrator/server_selection.h"
#include "planning/sync_schedule.h"
#include "problem_hint.h"
#include "provider/provider.h"

namespace varnmoor::cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_PROBLEMS = 1;
inline constexpr int EXIT_USAGE = 2;

struct Command {
  CommandSyntax syntax;
  std::function<int(const ParsedArgs&)> run;
};

// Every command in the order the overall help lists them.
const std::vector<Command>& commands();

// The commands, grouped by file.
Command connect_command();
Command sample_command();
Command right_size_command();
Command import_command();
Command export_command();
Command target_command();
Command validate_command();
Command plan_command();
Command report_command();
Command run_command();
Command revert_command();
Command resources_command();
Command status_command();
Command set_command();
Command agents_command();

// --- shared helpers ---------------------------------------------------------

// -o PROJECT of the commands that write a project.
extern const OptionSyntax PROJECT_OUTPUT_OPTION;

// Writes `text` whole to `path` (temporary file, then rename; a device or
// pipe straight through) or, without a path, to standard output.
void write_output(const std::optional<std::string>& path, const std::string& text);

// Throws, with the system's reason, when standard output has not taken
// everything written to it so far (a full disk, /dev/full, a closed pipe).
void flush_standard_output();

// Throws when `output` names the file `input` (also through a link), which
// writing would replace while it is being read.
void refuse_output_over_input(const std::string& input, const std::optional<std::string>& output);

// Asks `question` (" [y/N] " follows) on the terminal; only "y" or "yes", in
// any letter case, goes on. --yes answers it beforehand; without a terminal
// nothing is asked and `without_terminal` is the refusal (a UsageError).
bool confirmed_on_terminal(const ParsedArgs& args, const std::string& question, const std::string& without_terminal);

// Loads a project file; the error names the file and says why it is not one.
// Each value of the file that this version could not read and replaced is
// reported on standard error ("Project file: server web-01: ...").
MigrationProject load_project_file(const std::string& path);

// Saves the project to `path`, or prints it on standard output without one.
void write_project(MigrationProject& project, const std::optional<std::string>& path);

// --wave N[,N...] of the commands that work on some servers.
extern const OptionSyntax WAVE_OPTION;
// What --only and --wave select; their refusals as UsageError.
ServerSelection selection_of(const ParsedArgs& args);
// The servers --only and --wave select, in the order given; all without either.
std::vector<SourceServer> selected_servers(const ParsedArgs& args, const std::vector<SourceServer>& servers);

// The servers in run order: wave, then priority, then host name.
using planning::in_run_order;

// A simulated account reached with the demo credentials in `region`.
std::shared_ptr<Provider> simulated_account(const std::string& region, double failure_rate, double speed);

}  // namespace varnmoor::cli
