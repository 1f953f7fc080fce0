#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "agent_options.h"
#include "check_options.h"
#include "commands.h"
#include "live_session.h"
#include "models/phase_hold.h"
#include "orchestrator/continuation.h"
#include "orchestrator/duplicate_servers.h"
#include "orchestrator/live_run_question.h"
#include "orchestrator/orchestrator.h"
#include "orchestrator/project_lock.h"
#include "orchestrator/run_records.h"
#include "orchestrator/run_settings.h"
#include "progress_line.h"
#include "upload_options.h"
#include "provider/aws_error.h"
#include "simulator/demo_credentials.h"
#include "util/file_io.h"
#include "util/text.h"

namespace varnmoor::cli {

namespace {

// Set by the signal handler, read by the event loop and cleared by InterruptGuard's constructor.
// As there is one flag for the whole process, two guards must not be alive at once.
std::atomic<bool> interrupted{false};
// An atomic built on a lock could deadlock if the signal arrived while the interrupted thread held
// that lock.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Storing to the flag is all that happens here: few operations are allowed inside a signal
// handler, and printing or cancelling the engine are not among them.
extern "C" void on_interrupt(int) { interrupted.store(true); }

// Ctrl-C, SIGTERM or SIGHUP (the terminal was closed) once asks for
// cancellation; the handler then resets itself, so a second one ends the
// program the usual way. Interrupted system calls restart, so a worker in the
// middle of an AWS request is not disturbed. SIGPIPE is ignored meanwhile:
// output that has gone (a closed terminal or pipe) fails to write, and the run
// goes on saving its records.
class InterruptGuard {
 public:
  InterruptGuard() {
    interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < SIGNALS.size(); ++i) sigaction(SIGNALS[i], &action, &old_[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old_pipe_);
  }
  ~InterruptGuard() {
    for (std::size_t i = 0; i < SIGNALS.size(); ++i) sigaction(SIGNALS[i], &old_[i], nullptr);
    sigaction(SIGPIPE, &old_pipe_, nullptr);
  }

 private:
  static constexpr std::array<int, 3> SIGNALS{SIGINT, SIGTERM, SIGHUP};
  std::array<struct sigaction, 3> old_{};
  struct sigaction old_pipe_ {};
};

// Writes a line where the operator reads; a stream whose reader has gone
// (its error state set) is cleared and the line dropped, never the run.
void say(std::ostream& stream, const std::string& line) {
  // A stream with its error state set ignores further output, so one failed write would otherwise
  // silence all later lines. The flush by std::endl makes a failure show up at once, and the next
  // call then clears it.
  if (!stream) stream.clear();
  stream << line << std::endl;
}

std::string summary_of(const std::vector<SourceServer>& servers) {
  std::map<ServerState, std::size_t> counts;
  for (const auto& state : TERMINAL_STATES) counts[state] = 0;
  for (const auto& server : servers) ++counts[server.state];
  std::vector<std::string> parts;
  for (const auto& [state, count] : counts) parts.push_back(fmt::format("{} {}", count, to_string(state)));
  const auto held = std::count_if(servers.begin(), servers.end(), [](const SourceServer& s) { return is_held(s); });
  if (held > 0) parts.push_back(fmt::format("{} held", held));
  return fmt::format("Summary: {} server(s): {}", servers.size(), fmt::join(parts, ", "));
}

// The engine's backend and the credentials it runs with, simulated or live.
struct RunAccount {
  std::shared_ptr<Provider> provider;
  Credentials credentials;
  std::optional<std::string> endpoint_url;  // live: the configured endpoint
};

RunAccount run_account(const ParsedArgs& args, const TargetConfig& target, double failure_rate, double speed) {
  if (!args.flag("live")) {
    reject_upload_options_without_live(args);
    return {simulated_account(target.region, failure_rate, speed), sim::demo_credentials(target.region)};
  }
  for (const char* simulated_only : {"speed", "failure-rate"}) {
    if (args.value(simulated_only)) {
      throw UsageError(fmt::format("--{} applies to simulated runs only", simulated_only));
    }
  }
  // A live run works where its target network is: the project's target region.
  LiveSession session = resolve_live_session(args, target.region);
  session.options.s3_transfer = upload_settings(args, session.s3_from_profile, target);
  return {live_account(session), session.credentials, session.options.transport.endpoint_url};
}

// Without a terminal nothing is asked and the run is refused unless --yes was given.
bool live_run_confirmed(const ParsedArgs& args, std::size_t count, const std::string& region) {
  return confirmed_on_terminal(
      args, live_run_question(count, region),
      fmt::format("a live run of {} server(s) in {} creates real resources and incurs charges, and standard input "
                  "is not a terminal to confirm it on; pass --yes to run anyway",
                  count, region));
}

// What the flags ask of the run; the simulated account's speed and failure
// rate go to its backend.
struct RunFlags {
  RunSettings settings;
  double simulated_speed = 8.0;
  double failure_rate = 0.0;
};

// --stop-after's phase; absent without the option.
std::optional<Phase> stop_after_phase(const ParsedArgs& args) {
  const auto text = args.value("stop-after");
  if (!text) return std::nullopt;
  if (const auto phase = enum_from_value<Phase>(ascii_lower(*text))) return phase;
  throw UsageError("--stop-after takes replication, test or cutover, not '" + *text + "'");
}

RunFlags run_flags(const ParsedArgs& args) {
  const double speed = args.real("speed", 0.1, 100000.0).value_or(8.0);
  const int concurrency = args.whole("concurrency", 1, 256).value_or(3);
  const double failure_rate = args.real("failure-rate", 0.0, 1.0).value_or(0.0);
  const RunSettings settings{.steps = {.install_agent = !args.flag("no-agent"),
                                       .run_test = !args.flag("no-test"),
                                       .run_cutover = !args.flag("no-cutover"),
                                       .auto_terminate_test_target = !args.flag("keep-test-target")},
                             .concurrency = concurrency,
                             .speed = args.flag("live") ? 1.0 : speed,
                             .resume = !args.flag("restart"),
                             .stop_after = stop_after_phase(args),
                             .archive = args.flag("archive"),
                             .checks = launch_check_options(args)};
  return {settings, speed, failure_rate};
}

// The servers the run migrates, in run order; absent (said on standard error)
// when the project cannot be run.
std::optional<std::vector<SourceServer>> select_batch(const ParsedArgs& args, const MigrationProject& project) {
  // Checked on the whole project, not the batch: a copy this run skips still shares the record.
  if (const auto copies = duplicate_server_problems(project.servers); !copies.empty()) {
    std::cerr << fmt::format("varnmoor-cli: cannot start: {}\n", fmt::join(copies, "; "));
    return std::nullopt;
  }
  std::vector<SourceServer> selected = selected_servers(args, project.servers);
  if (args.flag("live") && !args.value("only")) {
    // Migrating a server again launches it again: only when named. An MGN
    // server a rehearsal left without a cutover is not migrated yet.
    const auto migrated = std::erase_if(selected, [](const SourceServer& server) {
      return is_really_migrated(server);
    });
    if (migrated > 0) {
      say(std::cerr, fmt::format("Skipping {} server(s) already migrated; name them with --only to "
                                 "migrate them again.",
                                 migrated));
    }
  }
  return in_run_order(selected);
}

// Whether the run may go: a live run the operator confirms. A plan the engine
// refuses goes straight to its refusal, without a question.
bool run_confirmed(const ParsedArgs& args, const std::vector<PlanProblem>& problems, std::size_t count,
                   const std::string& region) {
  const bool startable = std::none_of(problems.begin(), problems.end(), [](const PlanProblem& problem) {
    return problem.blocking;
  });
  if (!args.flag("live") || !startable) return true;
  return live_run_confirmed(args, count, region);
}

// Runs the batch, printing each log line and the progress line as events come
// and cancelling everything on an interrupt. Answers the newest record of each
// server that ran, by uid; absent when the engine refused the plan (said on
// standard error, with the commands that mend it in `path`).
std::optional<std::map<std::string, SourceServer>> run_and_pump(Orchestrator& engine,
                                                                const std::vector<SourceServer>& batch,
                                                                const std::vector<PlanProblem>& problems,
                                                                const std::string& path) {
  ProgressLine progress(::isatty(STDERR_FILENO) == 1, batch.size());
  std::map<std::string, SourceServer> final_records;
  auto handle = [&](const Event& event) {
    if (const auto* line = std::get_if<LogEvent>(&event)) {
      progress.clear();
      say(std::cout, line->record.render());
    } else if (const auto* changed = std::get_if<ServerEvent>(&event)) {
      progress.update(changed->snapshot);
      final_records.insert_or_assign(changed->snapshot.uid(), changed->snapshot);
    }
    return std::holds_alternative<RunFinished>(event);
  };

  const InterruptGuard guard;
  try {
    engine.start(batch);
  } catch (const AWSError& error) {
    for (const auto& event : engine.events().drain()) handle(event);
    if (error.code() != CODE_VALIDATION_FAILED) throw;
    std::cerr << "varnmoor-cli: cannot start: " << error.what() << "\n";
    for (const auto& problem : problems) {
      if (problem.blocking) std::cerr << command_for(problem, path);
    }
    return std::nullopt;
  }
  bool finished = false;
  bool cancelling = false;
  while (!finished) {
    if (interrupted.load() && !cancelling) {
      cancelling = true;
      progress.clear();
      say(std::cerr, "Cancelling all migrations; the project is saved when they have stopped "
                     "(Ctrl-C again quits; what the run learnt so far is already saved).");
      engine.cancel_all();
    }
    if (auto event = engine.events().pop_for(std::chrono::milliseconds(100))) {
      finished = handle(*event);
    }
    progress.redraw();
  }
  engine.wait();
  for (const auto& event : engine.events().drain()) handle(event);
  progress.clear();
  return final_records;
}

// Puts the run's records into the project, prints the summary, writes the last
// of the records and answers the exit status: EXIT_OK when every server of the
// batch completed.
int summarise(MigrationProject& project, const std::map<std::string, SourceServer>& final_records,
              std::size_t batch_size, RunRecords& records) {
  std::vector<SourceServer> ran;
  for (auto& server : project.servers) {
    if (auto found = final_records.find(server.uid()); found != final_records.end()) {
      server = found->second;
      ran.push_back(server);
    }
  }
  const std::string summary = summary_of(ran);
  say(std::cout, summary);
  // Every record went through the journal; this writes the last of them.
  records.flush();
  say(std::cerr, "Project saved to " + records.destination().string());
  // A server held after the phase the run was told to stop after did all it was asked.
  const bool all_completed = std::all_of(ran.begin(), ran.end(), [](const SourceServer& server) {
    return server.state == ServerState::COMPLETED || is_held(server);
  });
  return all_completed && ran.size() == batch_size ? EXIT_OK : EXIT_PROBLEMS;
}

int run_project(const ParsedArgs& args) {
  const std::string& path = args.positionals[0];
  const RunFlags flags = run_flags(args);
  reject_live_options_without_live(args);
  // The result is saved at the end: a destination that cannot take it is refused before
  // anything is migrated, not after. An output of its own is checked before its lock is made
  // beside it; the project itself once read, so a project that cannot be read says so first.
  const auto output = args.value("output");
  const std::string destination = output.value_or(path);
  if (output) check_writable(destination);
  // Before the project is read, so a run that gets the locks reads it as the last run left it;
  // and before anything is sent: a second run on the same files is refused here.
  std::optional<RunRecords> records;
  try {
    records.emplace(destination, std::filesystem::path(path));
  } catch (const ProjectLocked& held) {
    std::cerr << "varnmoor-cli: cannot start: " << held.what() << "\n";
    return EXIT_PROBLEMS;
  }
  MigrationProject project = load_project_file(path);
  if (!output) check_writable(destination);
  const std::optional<std::vector<SourceServer>> batch = select_batch(args, project);
  if (!batch) return EXIT_PROBLEMS;
  RunAccount account = run_account(args, project.target, flags.failure_rate, flags.simulated_speed);

  project.run_id = new_id("run");
  OrchestratorOptions engine_options = orchestrator_options(flags.settings, account.credentials, project.target,
                                                            records->keep(project), project.run_id);
  if (args.flag("push-agents")) {
    push_agents_in_run(engine_options, make_rollout(args, account.provider, project.target.region, account.endpoint_url,
                                                    *batch, agent_rollout::DEFAULT_ROLLOUT_CONCURRENCY,
                                                    flags.failure_rate));
  }
  Orchestrator engine(account.provider, std::move(engine_options));
  const auto problems = engine.check_plan(*batch);
  if (!run_confirmed(args, problems, batch->size(), project.target.region)) {
    std::cerr << "Not started: the live run was not confirmed.\n";
    return EXIT_PROBLEMS;
  }
  const auto final_records = run_and_pump(engine, *batch, problems, path);
  if (!final_records) return EXIT_PROBLEMS;
  return summarise(project, *final_records, batch->size(), *records);
}

}  // namespace

Command run_command() {
  std::vector<OptionSyntax> options{
      {.name = "output", .short_name = 'o', .value_name = "PROJECT", .help = "save the result here"},
      {.name = "speed", .value_name = "X", .help = "simulated seconds per real second (default 8)"},
      {.name = "concurrency", .value_name = "N", .help = "servers migrated at once (default 3)"},
      {.name = "failure-rate", .value_name = "R", .help = "injected failure rate 0..1 (default 0)"},
      {.name = "no-agent", .help = "do not wait for the MGN agent to register"},
      {.name = "no-test", .help = "skip the test launch"},
      {.name = "no-cutover", .help = "stop before the final cutover"},
      {.name = "keep-test-target", .help = "keep the test instance when there is no cutover"},
      {.name = "only", .value_name = "HOST,...", .help = "migrate only these host names"},
      WAVE_OPTION,
      {.name = "restart", .help = "start interrupted servers over instead of resuming them"},
      {.name = "push-agents", .help = "install the MGN agent over SSH/WinRM instead of showing the command"},
      {.name = "stop-after", .value_name = "PHASE",
       .help = "hold each server after replication, test or cutover for a later run to go on"},
      {.name = "archive", .help = "archive finalized MGN servers in MGN"},
      LIVE_OPTION};
  for (auto& option : agent_rollout_options()) options.push_back(std::move(option));
  for (auto& option : check_options()) options.push_back(std::move(option));
  for (auto& option : live_connection_options()) options.push_back(std::move(option));
  options.push_back(
      {.name = "poll-interval", .value_name = "S", .help = "live: seconds between polls (default 5, at least 1)"});
  options.push_back({.name = "yes", .short_name = 'y', .help = "live: run without asking for confirmation"});
  for (auto& option : upload_options()) options.push_back(std::move(option));

  return {{.name = "run",
           .arguments = "PROJECT",
           .summary =
               "Migrate the project's servers against the simulated account (--live: the real account).\n"
               "Servers go by wave, priority and host name; a live run asks for confirmation first. Prints\n"
               "every engine log line as it happens and a final summary. The project (in place without -o)\n"
               "is written as the run goes, within a second of each change and before every request that\n"
               "creates something, so a killed run loses nothing the account answered. Servers a run left\n"
               "unfinished (killed or cancelled) resume where they stopped unless --restart is given; a live\n"
               "run skips servers already migrated unless --only names them. One run per project (and per\n"
               "output file) at a time.\n"
               "--stop-after holds each server after that phase (MGN: replication in sync, test passed with\n"
               "its test instance running, cutover launched but not finalized); a later run that includes\n"
               "it goes on from there. An MGN server a run left without a cutover is cut over by a later\n"
               "run without --no-cutover.\n"
               "Ctrl-C, SIGTERM or a closed terminal cancels all migrations and still saves.\n"
               "Exit status 1 when any server did not complete.",
           .min_positionals = 1,
           .max_positionals = 1,
           .options = std::move(options)},
          run_project};
}

}  // namespace varnmoor::cli
