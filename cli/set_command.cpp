// varnmoor-cli set: changes plan fields of some servers by the rules of the
// window's plan actions, under the project's lock, leaving run records alone.
#include <iostream>
#include <stdexcept>

#include <fmt/format.h>

#include "commands.h"
#include "orchestrator/run_records.h"
#include "planning/plan_edits.h"
#include "util/file_io.h"

namespace varnmoor::cli {

namespace {

struct GivenSetter {
  const planning::PlanFieldSetter* setter;
  std::string value;  // "" for a flag
};

std::vector<GivenSetter> given_setters(const ParsedArgs& args) {
  std::vector<GivenSetter> given;
  for (const auto& setter : planning::plan_field_setters()) {
    const std::string option(setter.option);
    if (setter.value_name.empty()) {
      if (args.flag(option)) given.push_back({&setter, {}});
    } else if (auto value = args.value(option)) {
      given.push_back({&setter, *value});
    }
  }
  return given;
}

// Reads every value on a scratch server, so that a value that is none of its
// field is refused before the project is locked or read.
void check_values(const std::vector<GivenSetter>& given) {
  for (const auto& [setter, value] : given) {
    SourceServer scratch;
    try {
      setter->apply(scratch, value);
    } catch (const std::invalid_argument& error) {
      throw UsageError(error.what());
    }
  }
}

int set_plan_fields(const ParsedArgs& args) {
  const std::string& path = args.positionals[0];
  if (!args.value("only") && !args.value("wave")) {
    throw UsageError("name the servers to change with --only HOST,... or --wave N");
  }
  const ServerSelection selection = selection_of(args);
  const std::vector<GivenSetter> given = given_setters(args);
  if (given.empty()) {
    std::string options;
    for (const auto& setter : planning::plan_field_setters()) options += (options.empty() ? "--" : ", --") + std::string(setter.option);
    throw UsageError("nothing to set: give at least one of " + options);
  }
  if (args.value("instance-type") && args.flag("right-size")) {
    throw UsageError("give --instance-type or --right-size, not both");
  }
  check_values(given);
  // As a run does: a run under way owns the file and would write over the change.
  std::optional<RunRecords> lock;
  try {
    lock.emplace(path);
  } catch (const ProjectLocked& held) {
    std::cerr << "varnmoor-cli: cannot change the plan: " << held.what() << "\n";
    return EXIT_PROBLEMS;
  }
  MigrationProject project = load_project_file(path);
  check_writable(path);
  try {
    select_servers(project.servers, selection);  // refuses what the project cannot satisfy
  } catch (const SelectionError& error) {
    throw UsageError(error.what());
  }
  std::vector<SourceServer*> targets;
  for (auto& server : project.servers) {
    if (is_selected(server, selection)) targets.push_back(&server);
  }
  std::string lines;
  std::string refusals;
  bool any_changed = false;
  for (const auto& [setter, value] : given) {
    std::size_t changed = 0;
    for (SourceServer* server : targets) {
      if (const auto refused = setter->apply(*server, value)) {
        refusals += *refused + "\n";
      } else {
        ++changed;
      }
    }
    lines += setter->summary(value, changed) + "\n";
    any_changed = any_changed || changed > 0;
  }
  if (any_changed) project.save(path);  // a change refused everywhere leaves the file as it was
  std::cerr << refusals;
  std::cout << lines;
  return refusals.empty() ? EXIT_OK : EXIT_PROBLEMS;
}

}  // namespace

Command set_command() {
  std::vector<OptionSyntax> options{{.name = "only", .value_name = "HOST,...", .help = "change these host names"},
                                    WAVE_OPTION};
  for (const auto& setter : planning::plan_field_setters()) {
    options.push_back({.name = std::string(setter.option),
                       .value_name = std::string(setter.value_name),
                       .help = std::string(setter.help)});
  }
  return {{.name = "set",
           .arguments = "PROJECT",
           .summary = "Change plan fields of the servers --only or --wave names and save the project in place,\n"
                      "by the rules of the window's plan actions: VM Import/Export is refused for physical\n"
                      "servers (the others are changed), --right-size picks the smallest type that fits, an AMI\n"
                      "is a rebuild's. Run records are left as they are; refused while a run holds the project.\n"
                      "Exit status 1 when a change was refused for any server.",
           .min_positionals = 1,
           .max_positionals = 1,
           .options = std::move(options)},
          set_plan_fields};
}

}  // namespace varnmoor::cli
