// varnmoor-cli: the migration engine without the window — import an inventory,
// set the target, validate and run a plan against the simulated account.
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands.h"
#include "provider/aws_error.h"
#include "util/malloc_arenas.h"
#include "util/version.h"

namespace varnmoor::cli {

namespace {

constexpr const char* PROGRAM = "varnmoor-cli";

// The command list comes from the same table that dispatches commands, so an entry added to
// commands() shows up here without further edits. The text around it is fixed and has to be kept
// in step by hand, the exit statuses and examples included.
std::string overall_help() {
  std::string text = fmt::format(
      "Usage: {} COMMAND [ARGUMENTS] [OPTIONS]\n\n"
      "Prepare and run server migrations into AWS from the command line, on the same engine as the\n"
      "Varnmoor window. Runs use the simulated AWS account, which needs no AWS keys, unless --live\n"
      "is given: then they work on the real AWS account with the credentials of --profile NAME (or\n"
      "AWS_PROFILE), of AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, or saved by the window.\n\nCommands:\n",
      PROGRAM);
  for (const auto& command : commands()) text += summary_entry(command.syntax);
  // The numbered placeholder {0} lets the single PROGRAM argument fill every place in the text.
  text += fmt::format(
      "\nRun '{0} help COMMAND' (or '{0} COMMAND --help') for a command's arguments and options.\n"
      "Exit status: 0 on success, 1 when the work found problems, 2 for bad usage, unreadable input or output\n"
      "that cannot be written (a full disk, a read-only file).\n"
      "Example:\n"
      "  {0} sample fleet.csv && {0} import fleet.csv -o plan.json\n"
      "  {0} target plan.json --simulated --bucket my-images && {0} validate plan.json\n"
      "  {0} plan plan.json --uplink-mbps 500\n"
      "  {0} run plan.json --speed 60 && {0} report plan.json -o report.html\n"
      "  {0} connect --profile prod && {0} target plan.json --live --profile prod --bucket my-images\n"
      "  {0} run plan.json --live --profile prod && {0} resources plan.json --live --profile prod\n",
      PROGRAM);
  return text;
}

// Returns the exit status as well as printing, so that a caller can end with "return
// usage_error(...)". The message goes to standard error and leaves standard output to a command's
// own result.
int usage_error(const std::string& message, const std::string& help_hint) {
  std::cerr << PROGRAM << ": " << message << "\nTry '" << help_hint << "'.\n";
  return EXIT_USAGE;
}

}  // namespace

// The table is built on the first call and then lives until the program ends, which is why
// find_command may hand out pointers into it. Its order is the order of the overall help.
const std::vector<Command>& commands() {
  static const std::vector<Command> all = {sample_command(),   import_command(),   export_command(),
                                           target_command(),   validate_command(), plan_command(),
                                           run_command(),      resources_command(), agents_command(),
                                           report_command(),   connect_command(),  right_size_command(),
                                           status_command(),   set_command(),      revert_command()};
  return all;
}

namespace {

// Matches the whole name exactly; an abbreviation gives null, which both callers report as an
// unknown command.
const Command* find_command(const std::string& name) {
  for (const auto& command : commands()) {
    if (command.syntax.name == name) return &command;
  }
  return nullptr;
}

// "help" alone is the overall help; "help COMMAND" is that command's.
int help(const std::vector<std::string>& args) {
  // The word "help" is itself args[0], so "help run" has size 2 and "help run plan" is refused
  // with size 3.
  if (args.size() > 2) return usage_error("'help' takes one COMMAND at most", std::string(PROGRAM) + " --help");
  // The size is tested first because args[1] exists only from two words on. A bare --help arrives
  // here as a list of one word.
  if (args.size() == 1 || args[1] == "--help" || args[1] == "-h") {
    write_output(std::nullopt, overall_help());  // longer than a stream buffer: its error keeps its reason
    return EXIT_OK;
  }
  const Command* command = find_command(args[1]);
  if (!command) return usage_error(fmt::format("unknown command '{}'", args[1]), std::string(PROGRAM) + " --help");
  write_output(std::nullopt, command_help(PROGRAM, command->syntax));
  return EXIT_OK;
}

int run_command_word(const std::vector<std::string>& args) {
  if (args.empty()) return usage_error("a command is needed", std::string(PROGRAM) + " --help");
  const std::string& word = args[0];
  if (word == "--help" || word == "-h") return help({word});
  if (word == "help") return help(args);
  if (word == "--version" || word == "-V") {
    std::cout << PROGRAM << " " << product_version() << "\n";
    return EXIT_OK;
  }
  const Command* command = find_command(word);
  if (!command) return usage_error(fmt::format("unknown command '{}'", word), std::string(PROGRAM) + " --help");
  // Built before the try block so that the usage handler below can point to this command's help
  // instead of the overall one.
  const std::string hint = fmt::format("{} {} --help", PROGRAM, word);
  try {
    const ParsedArgs parsed = parse_arguments(command->syntax, {args.begin() + 1, args.end()});
    // Looked at before the command runs, so asking for help never starts its work.
    if (parsed.flag("help")) {
      write_output(std::nullopt, command_help(PROGRAM, command->syntax));
      return EXIT_OK;
    }
    return command->run(parsed);
  } catch (const UsageError& error) {
    // This handler has to stay ahead of the general one, since handlers are tried in order and the
    // general one prints no hint.
    return usage_error(error.what(), hint);
  } catch (const std::exception& error) {
    // The cast gives null for anything but an AWS error, which has a fuller text of its own to
    // show. Either kind ends with the same status as bad usage.
    const auto* aws = dynamic_cast<const AWSError*>(&error);
    std::cerr << PROGRAM << ": " << (aws ? aws->display() : std::string(error.what())) << "\n";
    return EXIT_USAGE;
  }
}

}  // namespace

int main(const std::vector<std::string>& args) {
  // Output that standard output could not take (a full disk, /dev/full) fails
  // the command, whatever it found.
  try {
    const int status = run_command_word(args);  // the help is written here, outside a command's own handling
    if (status == EXIT_USAGE) return status;    // the failure has been told, whatever else went wrong
    // Flushed here, inside the try block, so that a failed write can still change the result: a
    // command that returned 0 or 1 then ends with EXIT_USAGE.
    flush_standard_output();
    return status;
  } catch (const std::exception& error) {
    std::cerr << PROGRAM << ": " << error.what() << "\n";
    return EXIT_USAGE;
  }
}

}  // namespace varnmoor::cli

int main(int argc, char** argv) {
  varnmoor::bound_malloc_arenas();
  // Keeps C and C++ output in order when both are used. It has to come before the first input or
  // output to have a dependable effect.
  std::ios::sync_with_stdio(true);
  return varnmoor::cli::main(std::vector<std::string>(argv + 1, argv + argc));
}
