// varnmoor-cli revert: moves MGN servers back one phase (a test or a cutover
// not accepted), under the project's lock as a run.
#include <algorithm>
#include <iostream>

#include <fmt/format.h>

#include "commands.h"
#include "live_session.h"
#include "models/log_record.h"
#include "orchestrator/project_lock.h"
#include "orchestrator/revert.h"
#include "orchestrator/run_records.h"
#include "provider/aws_error.h"
#include "util/clock.h"

namespace varnmoor::cli {

namespace {

// Moves chosen servers back one phase, one after another, and saves what became of each. The order
// is lock, load, choose, confirm, connect, then the loop, so a declined question ends the command
// before the account is opened. The loop changes its own vector of servers, not project.servers,
// so the journal is how each change reaches the saved project. revert_refusal is asked twice: to
// count servers for the question, and again to skip the refused ones.
std::vector<SourceServer> chosen_servers(const ParsedArgs& args, const MigrationProject& project) {
  if (!args.value("only") && !args.value("wave")) {
    throw UsageError("name the servers to move back with --only HOST,... or --wave N");
  }
  return selected_servers(args, project.servers);
}

// A live revert terminates instances in the account: asked first, No the default.
bool revert_confirmed(const ParsedArgs& args, const std::vector<SourceServer>& chosen, const std::string& region) {
  // Counts the servers that can be moved, so the question does not overstate: with five chosen and
  // two refused, it asks about three.
  const auto movable = std::count_if(chosen.begin(), chosen.end(),
                                     [](const SourceServer& server) { return !revert_refusal(server); });
  if (movable == 0) return true;  // each is refused with its reason; nothing is sent
  return confirmed_on_terminal(
      args,
      fmt::format("Move back {} server(s) in {}? Their test or cutover instances will be terminated.", movable,
                  region),
      fmt::format("moving back {} server(s) in {} terminates their launched instances, and standard input is not a "
                  "terminal to confirm it on; pass --yes to move them back anyway",
                  movable, region));
}

// The simulated account gets a failure rate of 0.0 and a speed of 8.0, so it injects no failures.
std::shared_ptr<Provider> revert_account(const ParsedArgs& args, const TargetConfig& target) {
  if (!args.flag("live")) return simulated_account(target.region, 0.0, 8.0);
  return live_account(resolve_live_session(args, target.region));
}

int revert_project(const ParsedArgs& args) {
  const std::string& path = args.positionals[0];
  reject_live_options_without_live(args);
  // Declared outside the try so that the records, and the lock taken with them, last until the
  // function returns. The project is loaded after this, so it is read as the last holder of the
  // lock left it.
  std::optional<RunRecords> records;
  try {
    records.emplace(path, std::filesystem::path(path));
  } catch (const ProjectLocked& held) {
    std::cerr << "varnmoor-cli: cannot revert: " << held.what() << "\n";
    return EXIT_PROBLEMS;
  }
  MigrationProject project = load_project_file(path);
  std::vector<SourceServer> chosen = chosen_servers(args, project);
  if (args.flag("live") && !revert_confirmed(args, chosen, project.target.region)) {
    std::cerr << "Nothing moved back.\n";
    return EXIT_OK;
  }
  const std::shared_ptr<Provider> aws = revert_account(args, project.target);
  const std::shared_ptr<RunJournal>& journal = records->keep(project);

  // The hooks hold references to the journal, which belongs to records, so they must not outlive
  // this function.
  const RevertHooks hooks{
      .record = [&](const SourceServer& server) { journal->record(server); },
      .make_durable = [&](const SourceServer& server) { journal->make_durable(server.uid()); },
      .log =
          [](const std::string& message, LogLevel level, const SourceServer& server) {
            std::cout << LogRecord{now_epoch(), to_string(level), message, server.hostname}.render() << std::endl;
          }};
  bool all_reverted = true;
  for (SourceServer& server : chosen) {
    // A refused server does not stop the others, but it makes the exit status EXIT_PROBLEMS even
    // if the rest move back.
    if (const auto refusal = revert_refusal(server)) {
      std::cerr << *refusal << "\n";
      all_reverted = false;
      continue;
    }
    try {
      // The account is given the server's recorded state before revert_server makes its requests
      // through the same provider.
      aws->take_recorded_state(server, project.target);
      revert_server(*aws, server, hooks);
    } catch (const AWSError& error) {
      // revert_server may have changed the server before the error, so the state it reached is
      // recorded before the loop goes on to the next one.
      journal->record(server);
      std::cerr << fmt::format("{}: not moved back: {}\n", server.hostname, error.what());
      all_reverted = false;
    }
  }
  // Reached after refusals and AWS errors too, so the steps that did succeed are written before
  // the message says the project is saved.
  records->flush();
  std::cerr << "Project saved to " << records->destination().string() << "\n";
  return all_reverted ? EXIT_OK : EXIT_PROBLEMS;
}

}  // namespace

Command revert_command() {
  std::vector<OptionSyntax> options{
      {.name = "only", .value_name = "HOST,...", .help = "move back these host names"},
      WAVE_OPTION,
      LIVE_OPTION,
      {.name = "yes", .short_name = 'y', .help = "live: move back without asking for confirmation"}};
  for (auto& option : live_connection_options()) options.push_back(std::move(option));
  return {{.name = "revert",
           .arguments = "PROJECT",
           .summary = "Move MGN servers back one phase. From Test passed or Test failed: marked ready for test in\n"
                      "MGN, the test instances terminated, the server in sync again (awaiting test). From\n"
                      "Cutover finalizing (not finalized): marked ready for cutover, the cutover instances\n"
                      "terminated, the server at Test passed again (awaiting cutover). Any other server is\n"
                      "refused with the reason and nothing is sent for it. Every step is saved before its\n"
                      "request. Exit status 1 when any server was not moved back.",
           .min_positionals = 1,
           .max_positionals = 1,
           .options = std::move(options)},
          revert_project};
}

}  // namespace varnmoor::cli
