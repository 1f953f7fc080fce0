// Phase by phase through varnmoor-cli against the loopback endpoint over
// HTTPS: runs that stop after a phase and hold the servers there, later runs
// that go on from them, revert, the MGN life-cycle moves between a test and
// its cutover, archiving, and the skip of servers really migrated.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "live_cli_fixture.h"

namespace varnmoor::cli_test {
namespace {

// Takes servers through their migration phases in separate runs of the program and checks after
// each one the saved state, the phase a server is held after and the order of the requests that
// moved it. sent_since_last() hands out the endpoint's log from a cursor and only() narrows it to
// the operations of interest. The cursor moves with every call, so a test reads it once per step,
// also to discard setup requests, and sets seen_ back to 0 when the endpoint is reset. The
// created() counts show whether resuming, reverting or a kill made anything again.
constexpr const char* MGN_HOST = "erp-app-01";

// One request the account answered: its operation and, for an MGN life-cycle
// change, the state it asked for.
struct Sent {
  std::string operation;
  // Empty for other operations; only() relies on that to decide whether to add the state to the
  // name.
  std::string life_cycle;
};

// The steps of a test share one project file, fleet.json, which is how a later run learns where
// the earlier one stopped.
class PhasesCliTest : public LiveCliTest {
 protected:
  // The sample fleet cut to one server of each method, the MGN agent installed.
  void prepare_fleet() {
    prepare_live_project("fleet.json", std::size_t{1} << 20);
    MigrationProject project = MigrationProject::load(at("fleet.json"));
    // Three servers remain, so each method can be followed by its host name and a skip message can
    // be checked by its number.
    std::erase_if(project.servers, [](const SourceServer& server) {
      return server.hostname != MGN_HOST && server.hostname != VMIE_HOST && server.hostname != REBUILD_HOST;
    });
    project.save(at("fleet.json"));
    // Done after prepare_live_project, whose reset starts the log afresh.
    endpoint_.register_agents({MGN_HOST}, 1);
  }

  // The extra flags follow the fixed ones and live() appends the endpoint options last. --yes
  // stands in for the terminal question, which these child processes cannot be asked.
  std::vector<std::string> run_args(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"run", "fleet.json", "--live", "--yes", "--poll-interval", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return live(args);
  }
  CliResult run(std::vector<std::string> extra = {}) const { return cli(run_args(std::move(extra))); }

  // The requests answered since the last call, in order.
  std::vector<Sent> sent_since_last() {
    // This is the whole log since the last reset, so seen_ marks where the new part begins. With 5
    // requests handed out earlier and 8 now logged, the loop returns those at 5, 6 and 7.
    const Json requests = endpoint_.requests();
    std::vector<Sent> sent;
    for (std::size_t n = seen_; n < requests.size(); ++n) {
      Sent one{requests[n].value("operation", ""), {}};
      if (one.operation == "ChangeServerLifeCycleState" && requests[n]["body"].is_string()) {
        // The log keeps the body as text, so it has to be parsed on its own before the state
        // inside can be read.
        one.life_cycle = parse_json(requests[n]["body"].get<std::string>())["lifeCycle"].value("state", "");
      }
      sent.push_back(std::move(one));
    }
    // Moves the cursor to the end, so a second call without new requests returns an empty list.
    seen_ = requests.size();
    return sent;
  }

  // The operations among `sent` that are one of `wanted`, in order; a life-cycle
  // change as "ChangeServerLifeCycleState:<state>".
  static std::vector<std::string> only(const std::vector<Sent>& sent, const std::vector<std::string>& wanted) {
    std::vector<std::string> picked;
    for (const Sent& one : sent) {
      // Compared by the plain operation name, so one entry in `wanted` picks every life-cycle
      // change, whichever state it asks for.
      if (std::find(wanted.begin(), wanted.end(), one.operation) == wanted.end()) continue;
      picked.push_back(one.life_cycle.empty() ? one.operation : one.operation + ":" + one.life_cycle);
    }
    return picked;
  }

  // Read from the file at each call, so it shows what was saved. A copy kept in a variable is out
  // of date after the next run.
  std::map<std::string, SourceServer> servers() const { return by_host(MigrationProject::load(at("fleet.json"))); }

  // Empty when the server is not held, as after a run that went to the end.
  static std::optional<Phase> held(const SourceServer& server) { return server.run->held_after; }

  // Index of the first request not yet handed out. It must return to 0 together with the
  // endpoint's log, or the beginning of the new log would be passed over.
  std::size_t seen_ = 0;
};

// The MGN requests that move a server between its phases.
const std::vector<std::string> MOVES = {"StartTest", "ChangeServerLifeCycleState", "TerminateTargetInstances",
                                        "StartCutover", "FinalizeCutover", "MarkAsArchived"};

// Three runs over one project: the first two stop at a phase and the last has no limit, so each
// has to pick up from what the one before saved.
TEST_F(PhasesCliTest, StopAfterReplicationThenTestThenToTheEnd) {
  prepare_fleet();

  const CliResult replication = run({"--stop-after", "replication"});
  ASSERT_EQ(replication.status, 0) << replication.out << replication.err;
  auto now = servers();
  EXPECT_EQ(now.at(MGN_HOST).state, ServerState::REPLICATION_READY);
  EXPECT_EQ(held(now.at(MGN_HOST)), Phase::REPLICATION);
  // An image's upload and import are its replication and test.
  EXPECT_EQ(now.at(VMIE_HOST).state, ServerState::TEST_PASSED);
  EXPECT_EQ(held(now.at(VMIE_HOST)), Phase::TEST);
  EXPECT_FALSE(now.at(VMIE_HOST).run->ami_id.empty());
  EXPECT_EQ(held(now.at(REBUILD_HOST)), Phase::TEST) << "a rebuild has only a cutover";
  EXPECT_EQ(only(sent_since_last(), MOVES), std::vector<std::string>{});
  // Image and rebuild servers launch through RunInstances at their cutover, so zero shows that
  // neither went past its hold.
  EXPECT_EQ(endpoint_.counts().operation("RunInstances"), 0);

  const CliResult test = run({"--stop-after", "test"});
  ASSERT_EQ(test.status, 0) << test.out << test.err;
  EXPECT_NE(test.out.find(std::string("[") + MGN_HOST + "] continuing at Replication in sync"), std::string::npos)
      << test.out;
  now = servers();
  EXPECT_EQ(now.at(MGN_HOST).state, ServerState::TEST_PASSED);
  EXPECT_EQ(held(now.at(MGN_HOST)), Phase::TEST);
  EXPECT_EQ(now.at(MGN_HOST).run->target_instance_ids.size(), 1u) << "its test instance runs for the owners";
  // The image server was already held here after the first run, so stopping after the test leaves
  // it where it was.
  EXPECT_EQ(held(now.at(VMIE_HOST)), Phase::TEST);
  EXPECT_EQ(only(sent_since_last(), MOVES), std::vector<std::string>{"StartTest"});
  // The count runs on from the first run, so 1 means that the second did not start replication
  // again.
  EXPECT_EQ(endpoint_.counts().operation("StartReplication"), 1);

  const CliResult end = run();
  ASSERT_EQ(end.status, 0) << end.out << end.err;
  EXPECT_NE(end.out.find(std::string("[") + MGN_HOST + "] continuing at Test passed"), std::string::npos) << end.out;
  // The order is checked and not only the set: MGN is told the server is ready for cutover before
  // the test instance is terminated, and the cutover starts only after both.
  EXPECT_EQ(only(sent_since_last(), MOVES),
            (std::vector<std::string>{"ChangeServerLifeCycleState:READY_FOR_CUTOVER", "TerminateTargetInstances",
                                      "StartCutover", "FinalizeCutover"}));
  for (const auto& [host, server] : servers()) {
    EXPECT_EQ(server.state, ServerState::COMPLETED) << host;
    // Going to the end also lifts the hold, for all three methods.
    EXPECT_FALSE(held(server)) << host;
  }
  // Nothing made twice over the three runs.
  EXPECT_EQ(endpoint_.created("test_jobs", MGN_HOST), 1);
  // The endpoint was not reset between the runs, so these totals cover all three.
  EXPECT_EQ(endpoint_.created("cutover_jobs", MGN_HOST), 1);
  EXPECT_EQ(endpoint_.created("import_tasks", VMIE_HOST), 1);
  EXPECT_EQ(endpoint_.created("launches", VMIE_HOST), 1);
  EXPECT_EQ(endpoint_.created("launches", REBUILD_HOST), 1);
}

// Takes one MGN server forward, back and forward again, while the other two are finished in the
// first run and must not be touched afterwards.
TEST_F(PhasesCliTest, StopAfterCutoverThenRevertThenToTheEndArchived) {
  prepare_fleet();
  const CliResult cutover = run({"--stop-after", "cutover"});
  ASSERT_EQ(cutover.status, 0) << cutover.out << cutover.err;
  auto now = servers();
  // The cutover instance is launched but the finalize request is still open, and that is the point
  // from which the revert below can move the server back.
  EXPECT_EQ(now.at(MGN_HOST).state, ServerState::CUTOVER_FINALIZING);
  EXPECT_EQ(held(now.at(MGN_HOST)), Phase::CUTOVER);
  // An image's and a rebuild's launch are their cutover: nothing is left to finalize.
  EXPECT_EQ(now.at(VMIE_HOST).state, ServerState::COMPLETED);
  EXPECT_EQ(now.at(REBUILD_HOST).state, ServerState::COMPLETED);
  EXPECT_EQ(only(sent_since_last(), MOVES),
            (std::vector<std::string>{"StartTest", "ChangeServerLifeCycleState:READY_FOR_CUTOVER",
                                      "TerminateTargetInstances", "StartCutover"}))
      << "finalize not sent";
  // Kept for comparison with the instance of the second cutover.
  const std::string cutover_instance = now.at(MGN_HOST).run->target_instance_ids.at(0);

  // Live, it terminates instances: never without a confirmation.
  const CliResult unconfirmed = cli(live({"revert", "fleet.json", "--only", MGN_HOST, "--live"}));
  EXPECT_EQ(unconfirmed.status, 2);
  EXPECT_NE(unconfirmed.err.find("pass --yes to move them back anyway"), std::string::npos) << unconfirmed.err;
  // Besides proving that nothing was sent, this call moves the cursor, so the next check sees only
  // the confirmed revert.
  EXPECT_TRUE(only(sent_since_last(), MOVES).empty());
  EXPECT_EQ(servers().at(MGN_HOST).state, ServerState::CUTOVER_FINALIZING);

  const CliResult reverted = cli(live({"revert", "fleet.json", "--only", MGN_HOST, "--live", "--yes"}));
  ASSERT_EQ(reverted.status, 0) << reverted.out << reverted.err;
  // Going back from a cutover asks for READY_FOR_CUTOVER, which lands on the passed test; going
  // back from a test asks for READY_FOR_TEST.
  EXPECT_EQ(only(sent_since_last(), MOVES),
            (std::vector<std::string>{"ChangeServerLifeCycleState:READY_FOR_CUTOVER", "TerminateTargetInstances"}));
  now = servers();
  EXPECT_EQ(now.at(MGN_HOST).state, ServerState::TEST_PASSED);
  EXPECT_EQ(held(now.at(MGN_HOST)), Phase::TEST);
  // The terminated instance must leave the record, as the next cutover reads its own instance from
  // position 0.
  EXPECT_TRUE(now.at(MGN_HOST).run->target_instance_ids.empty());
  const Json& history = now.at(MGN_HOST).run->history;
  EXPECT_EQ(history[history.size() - 1].value("detail", ""), "cutover reverted; replication goes on");

  const CliResult end = run({"--archive"});
  ASSERT_EQ(end.status, 0) << end.out << end.err;
  // The two are the image server and the rebuild, both completed by the first run.
  EXPECT_NE(end.err.find("Skipping 2 server(s) already migrated"), std::string::npos) << end.err;
  EXPECT_EQ(only(sent_since_last(), MOVES), (std::vector<std::string>{"TerminateTargetInstances", "StartCutover",
                                                                      "FinalizeCutover", "MarkAsArchived"}))
      << "MGN already shows it ready for cutover: not changed again";
  now = servers();
  EXPECT_EQ(now.at(MGN_HOST).state, ServerState::COMPLETED);
  // A different id proves that the record names the instance of the new cutover and not the one
  // the revert terminated.
  EXPECT_NE(now.at(MGN_HOST).run->target_instance_ids.at(0), cutover_instance);
  EXPECT_EQ(endpoint_.created("test_jobs", MGN_HOST), 1);
  EXPECT_EQ(endpoint_.created("cutover_jobs", MGN_HOST), 2) << "the reverted cutover and the one after it";
  EXPECT_EQ(endpoint_.created("launches", VMIE_HOST), 1);
  EXPECT_EQ(endpoint_.created("launches", REBUILD_HOST), 1);
  const Json account = endpoint_.control("state");
  bool archived = false;
  // The default of false makes a source server without the flag count as not archived.
  for (const Json& source : account["mgn"]["source_servers"]) archived = archived || source.value("isArchived", false);
  EXPECT_TRUE(archived);
}

TEST_F(PhasesCliTest, RevertOfATestMarksReadyForTestBeforeTheTermination) {
  prepare_fleet();
  ASSERT_EQ(run({"--stop-after", "test", "--only", MGN_HOST}).status, 0);
  // The result is dropped on purpose: the call moves the cursor past the StartTest of the setup
  // run, so the check below sees the revert alone.
  sent_since_last();
  const CliResult reverted = cli(live({"revert", "fleet.json", "--wave", "1", "--only", MGN_HOST, "--live", "--yes"}));
  ASSERT_EQ(reverted.status, 0) << reverted.out << reverted.err;
  // The life cycle goes back first and the instance is terminated second. The test below kills the
  // program between these two steps.
  EXPECT_EQ(only(sent_since_last(), MOVES),
            (std::vector<std::string>{"ChangeServerLifeCycleState:READY_FOR_TEST", "TerminateTargetInstances"}));
  const SourceServer server = servers().at(MGN_HOST);
  EXPECT_EQ(server.state, ServerState::REPLICATION_READY);
  EXPECT_EQ(held(server), Phase::REPLICATION);
  // The next test goes from there.
  ASSERT_EQ(run({"--stop-after", "test", "--only", MGN_HOST}).status, 0);
  EXPECT_EQ(only(sent_since_last(), MOVES), std::vector<std::string>{"StartTest"});
  // The reverted test and the new one: a test that was taken back has to be run again.
  EXPECT_EQ(endpoint_.created("test_jobs", MGN_HOST), 2);
}

// Killed right after MGN took the revert's life-cycle change, the revert run
// again does not change it again and finishes the move.
TEST_F(PhasesCliTest, RevertKilledAfterTheLifeCycleChangeIsDoneAgainTheSameWay) {
  prepare_fleet();
  ASSERT_EQ(run({"--stop-after", "test", "--only", MGN_HOST}).status, 0);
  sent_since_last();
  // Kept in one variable so that the killed process and the repeat are given exactly the same
  // command.
  const std::vector<std::string> revert = live({"revert", "fleet.json", "--only", MGN_HOST, "--live", "--yes"});
  // Set before the process starts, or the request could go through before the hold exists.
  const int hold = endpoint_.hold("ChangeServerLifeCycleState");
  CliProcess process(folder_, revert, ENVIRONMENT_CREDENTIALS);
  endpoint_.wait_for_hold(hold);
  // SIGKILL cannot be caught, so unlike an interrupt it gives the program no chance to save on the
  // way out.
  process.signal(SIGKILL);
  process.finish();
  // Released only once the child has ended, so it can no longer receive an answer and carry on.
  endpoint_.release_hold(/*serve_waiting=*/false);
  // The file still shows the old state although MGN has already changed, so the repeat cannot rely
  // on the file alone.
  EXPECT_EQ(servers().at(MGN_HOST).state, ServerState::TEST_PASSED);

  const CliResult again = cli(revert);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  // This list spans both processes. The change came from the killed one and the termination from
  // the repeat; a second change would appear here as an extra entry.
  EXPECT_EQ(only(sent_since_last(), MOVES),
            (std::vector<std::string>{"ChangeServerLifeCycleState:READY_FOR_TEST", "TerminateTargetInstances"}));
  const SourceServer server = servers().at(MGN_HOST);
  EXPECT_EQ(server.state, ServerState::REPLICATION_READY);
  EXPECT_EQ(held(server), Phase::REPLICATION);
}

// Servers revert cannot move back: each is refused with its reason, and nothing
// is sent for any of them.
TEST_F(PhasesCliTest, RevertRefusals) {
  struct Row {
    const char* host;
    MigrationMethod method;
    ServerState state;
    const char* reason;
  };
  // The first four rows are MGN servers in states with nothing to take back. The last two stand at
  // TEST_PASSED, from which an MGN server can be reverted, so only their method is the reason for
  // the refusal.
  const std::vector<Row> rows = {
      {"mgn-in-sync", MigrationMethod::MGN, ServerState::REPLICATION_READY, "it stands at Replication in sync"},
      {"mgn-migrated", MigrationMethod::MGN, ServerState::COMPLETED, "it stands at Migrated"},
      {"mgn-cutting-over", MigrationMethod::MGN, ServerState::CUTTING_OVER, "it stands at Cutover running"},
      {"mgn-never-run", MigrationMethod::MGN, ServerState::DISCOVERED, "it stands at Discovered"},
      {"image-tested", MigrationMethod::VMIE, ServerState::TEST_PASSED, "only an MGN server"},
      {"rebuild-tested", MigrationMethod::EC2, ServerState::TEST_PASSED, "only an MGN server"},
  };
  MigrationProject project;
  std::string hosts;
  for (const Row& row : rows) {
    SourceServer server;
    server.hostname = row.host;
    server.method = row.method;
    server.state = row.state;
    // Every row gets a source server and an instance id, so a refusal must come from the state or
    // the method and not from missing ids.
    server.run.edit().mgn_source_server_id = "s-1234567890abcdef0";
    server.run.edit().target_instance_ids = {"i-0123456789abcdef0"};
    project.servers.push_back(server);
    hosts += std::string(hosts.empty() ? "" : ",") + row.host;
  }
  project.save(at("fleet.json"));
  const std::string before = read_file(at("fleet.json"));

  // No --yes is given. With every server refused there is nothing left to confirm, so the status
  // is 1 and not the 2 of an unconfirmed revert.
  const CliResult refused = cli(live({"revert", "fleet.json", "--only", hosts, "--live"}));
  EXPECT_EQ(refused.status, 1);
  for (const Row& row : rows) {
    EXPECT_NE(refused.err.find(std::string(row.host) + ": not moved back: "), std::string::npos) << row.host;
    const std::size_t line = refused.err.find(std::string(row.host) + ":");
    // The search is cut to the text from the host's name to the end of its line, so a reason
    // printed for another host cannot satisfy it.
    EXPECT_NE(refused.err.substr(line, refused.err.find('\n', line) - line).find(row.reason), std::string::npos)
        << refused.err;
  }
  for (const std::string& operation : MOVES) EXPECT_EQ(endpoint_.counts().operation(operation), 0) << operation;
  EXPECT_EQ(MigrationProject::load(at("fleet.json")).servers, project.servers) << "no record changed";

  // Without a selection the command is refused and does not fall back to the whole project.
  const CliResult no_selection = cli(live({"revert", "fleet.json", "--live"}));
  EXPECT_EQ(no_selection.status, 2);
  EXPECT_NE(no_selection.err.find("--only HOST,... or --wave N"), std::string::npos) << no_selection.err;
  // The servers above were built without setting a wave and count as wave 1, which is why the
  // message offers 1 as the only wave.
  const CliResult no_wave = cli(live({"revert", "fleet.json", "--wave", "7", "--live"}));
  EXPECT_EQ(no_wave.status, 2);
  EXPECT_NE(no_wave.err.find("--wave names wave(s) no server of the project is in: 7; the project's waves are 1"), std::string::npos) << no_wave.err;
  // Covers all three commands, and as raw text it also rules out a rewrite with equal content.
  EXPECT_EQ(read_file(at("fleet.json")), before);
}

// A rehearsal without a cutover used to end MGN servers "Migrated", and a later
// live run skipped them: it now cuts them over. Its test instance is
// terminated only once MGN shows the server ready for cutover.
TEST_F(PhasesCliTest, RehearsalWithoutCutoverThenARunCutsOver) {
  // The flags of the rehearsal, the requests it may send, the text with which the later run must
  // pick up, and the requests still left for that run.
  struct Rehearsal {
    std::vector<std::string> flags;
    std::vector<std::string> rehearsal_moves;
    const char* continuing_at;
    std::vector<std::string> later_moves;
  };
  // The two lists of a row divide the same five moves between the rehearsal and the later run:
  // three and two in the first row, none and five in the second.
  const std::vector<Rehearsal> rows = {
      {{"--no-cutover"},
       {"StartTest", "ChangeServerLifeCycleState:READY_FOR_CUTOVER", "TerminateTargetInstances"},
       "continuing at Test target terminated",
       {"StartCutover", "FinalizeCutover"}},
      // Never tested: the run's test comes first.
      {{"--no-test", "--no-cutover"},
       {},
       "continuing at Replication in sync",
       {"StartTest", "ChangeServerLifeCycleState:READY_FOR_CUTOVER", "TerminateTargetInstances", "StartCutover",
        "FinalizeCutover"}},
  };
  for (const Rehearsal& row : rows) {
    // The number of flags, 1 or 2, tells the rows apart in a failure message.
    SCOPED_TRACE(row.flags.size());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    prepare_fleet();
    // prepare_fleet has reset the endpoint's log, so the cursor left by the previous row no longer
    // fits.
    seen_ = 0;
    std::vector<std::string> flags = row.flags;
    // Only the MGN server takes part in the rehearsal; the later run then takes on all three.
    flags.insert(flags.end(), {"--only", MGN_HOST});
    const CliResult rehearsal = run(flags);
    ASSERT_EQ(rehearsal.status, 0) << rehearsal.out << rehearsal.err;
    EXPECT_EQ(only(sent_since_last(), MOVES), row.rehearsal_moves);
    // The saved state is COMPLETED although no cutover took place, so the later run must not skip
    // a server on this state alone.
    EXPECT_EQ(servers().at(MGN_HOST).state, ServerState::COMPLETED);

    const CliResult later = run();
    ASSERT_EQ(later.status, 0) << later.out << later.err;
    EXPECT_EQ(later.err.find("already migrated"), std::string::npos) << later.err;
    EXPECT_NE(later.out.find(std::string("[") + MGN_HOST + "] " + row.continuing_at), std::string::npos) << later.out;
    EXPECT_EQ(only(sent_since_last(), MOVES), row.later_moves);
    EXPECT_EQ(servers().at(MGN_HOST).state, ServerState::COMPLETED);
    EXPECT_EQ(endpoint_.created("cutover_jobs", MGN_HOST), 1);
    EXPECT_EQ(endpoint_.counts().operation("StartReplication"), 1);

    // Cut over now: a live run skips it.
    const CliResult again = run();
    // All three are skipped now, because the later run also finished the image server and the
    // rebuild.
    EXPECT_NE(again.err.find("Skipping 3 server(s) already migrated"), std::string::npos) << again.err;
  }
}

// Killed right after the account acted on a phase's request, then the same run
// again: nothing is made or changed twice, and held servers stay held.
TEST_F(PhasesCliTest, KilledDuringAPhaseThenRunAgain) {
  // The request at which the process is killed, the flags used for both runs, and the state in
  // which the MGN server must be held at the end.
  struct Kill {
    const char* operation;
    std::vector<std::string> flags;
    ServerState held_at;
  };
  const std::vector<Kill> rows = {
      {"StartTest", {"--stop-after", "test"}, ServerState::TEST_PASSED},
      {"ChangeServerLifeCycleState", {"--stop-after", "cutover"}, ServerState::CUTOVER_FINALIZING},
      {"TerminateTargetInstances", {"--stop-after", "cutover"}, ServerState::CUTOVER_FINALIZING},
  };
  for (const Kill& row : rows) {
    SCOPED_TRACE(row.operation);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    prepare_fleet();
    seen_ = 0;
    // The other two requests come after a passed test, so a first run brings the fleet there. The
    // string_view makes this a comparison of text; two char pointers would be compared by address.
    if (std::string_view(row.operation) != "StartTest") {
      ASSERT_EQ(run({"--stop-after", "test"}).status, 0);
    }
    const int hold = endpoint_.hold(row.operation);
    CliProcess process(folder_, run_args(row.flags), ENVIRONMENT_CREDENTIALS);
    endpoint_.wait_for_hold(hold);
    process.signal(SIGKILL);
    process.finish();
    // The child is gone by now, so the repeat has to find out from the account what the held
    // request did.
    endpoint_.release_hold(/*serve_waiting=*/false);

    const CliResult again = run(row.flags);
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    const auto now = servers();
    EXPECT_EQ(now.at(MGN_HOST).state, row.held_at);
    EXPECT_TRUE(held(now.at(MGN_HOST)).has_value());
    // Stopping after the test holds the image server there. Stopping after the cutover completes
    // it, since its launch has nothing to finalize, so no hold is left.
    EXPECT_EQ(held(now.at(VMIE_HOST)), row.held_at == ServerState::TEST_PASSED ? std::optional(Phase::TEST)
                                                                                : std::nullopt);
    EXPECT_EQ(endpoint_.created("test_jobs", MGN_HOST), 1);
    // An upper bound because the StartTest row stops before any cutover, while the other two rows
    // go through one.
    EXPECT_LE(endpoint_.created("cutover_jobs", MGN_HOST), 1);
    EXPECT_EQ(endpoint_.created("import_tasks", VMIE_HOST), 1);
    EXPECT_LE(endpoint_.created("launches", VMIE_HOST), 1);
    EXPECT_LE(endpoint_.created("launches", REBUILD_HOST), 1);
    // Counted over the killed run and the repeat together. In the last two rows the killed run
    // sends the single change, and the repeat must see that it has taken effect.
    EXPECT_EQ(endpoint_.counts().operation("ChangeServerLifeCycleState"),
              row.held_at == ServerState::TEST_PASSED ? 0 : 1)
        << "a life cycle already changed is not changed again";
  }
}

}  // namespace
}  // namespace varnmoor::cli_test

namespace varnmoor::cli_test {
namespace {

// Everything of a logged request a server could be named in.
std::string named_in(const Json& request) {
  // The spaces keep the parts apart, so a name cannot arise from the end of one part and the start
  // of the next.
  std::string text = request.value("path", "") + " " + request.value("target", "") + " ";
  if (request.contains("query") && !request["query"].is_null()) text += dump_json(request["query"]) + " ";
  if (request.contains("body") && request["body"].is_string()) text += request["body"].get<std::string>();
  return text;
}

// A migration as a team runs it: three waves of MGN, VM Import/Export and
// rebuild servers, each step a run of one wave, wave 3 never touched.
class ThreeWavesCliTest : public PhasesCliTest {
 protected:
  static constexpr const char* WAVE_2_MGN = "erp-db-01";
  // Stays in the project file during every run, so only the wave selection keeps the program away
  // from it.
  static constexpr const char* WAVE_3_MGN = "erp-db-02";

  void prepare_waves() {
    prepare_live_project("fleet.json", std::size_t{1} << 20);
    MigrationProject project = MigrationProject::load(at("fleet.json"));
    const std::map<std::string, int> waves = {
        {MGN_HOST, 1}, {VMIE_HOST, 1}, {WAVE_2_MGN, 2}, {REBUILD_HOST, 2}, {WAVE_3_MGN, 3}};
    // Must come before the waves are assigned, because at() throws for a host that has no entry in
    // the map.
    std::erase_if(project.servers, [&](const SourceServer& server) { return !waves.count(server.hostname); });
    for (SourceServer& server : project.servers) server.wave = waves.at(server.hostname);
    project.save(at("fleet.json"));
    // The wave 3 server is registered as well, so it could be acted on. The returned ids are kept
    // because requests may name a server by its id and not by its host name.
    for (const char* host : {MGN_HOST, WAVE_2_MGN, WAVE_3_MGN}) ids_[host] = endpoint_.register_source_server(host);
  }

  CliResult wave_run(const char* wave, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--wave", wave});
    const CliResult result = run(std::move(extra));
    // Looks through the whole log and leaves the cursor alone, so the caller can still read this
    // run's requests with sent_since_last().
    expect_nothing_sent_for(WAVE_3_MGN);
    return result;
  }

  // No request since the start names the host or its source server.
  void expect_nothing_sent_for(const std::string& host) {
    for (const Json& request : endpoint_.requests()) {
      const std::string text = named_in(request);
      EXPECT_EQ(text.find(host), std::string::npos) << request["operation"] << ": " << text;
      // ids_.at throws for a host that prepare_waves did not register, so only the MGN hosts can
      // be passed in.
      EXPECT_EQ(text.find(ids_.at(host)), std::string::npos) << request["operation"] << ": " << text;
    }
  }

  // Each server's standing by `status --json` of the whole project.
  std::map<std::string, std::string> standings() {
    const CliResult status = cli({"status", "fleet.json", "--json"});
    // An ASSERT cannot be used here, as it returns without a value and this function has to return
    // the map.
    EXPECT_EQ(status.status, 0) << status.err;
    const Json document = parse_json(status.out);
    std::map<std::string, std::string> by_host;
    for (const Json& wave : document.at("waves")) {
      // The waves are flattened into one map, which requires a host name to occur only once in the
      // project.
      for (const Json& row : wave.at("servers")) by_host[row.at("hostname")] = row.at("standing");
    }
    return by_host;
  }

  std::map<std::string, std::string> ids_;
};

// Wave 1 goes phase by phase and wave 2 in one run up to its cutover, then back and to the end.
// After each step the standings show that the other waves did not move.
TEST_F(ThreeWavesCliTest, WaveByWavePhaseByPhaseWithARevert) {
  prepare_waves();

  ASSERT_EQ(wave_run("1", {"--stop-after", "replication"}).status, 0);
  EXPECT_EQ(only(sent_since_last(), MOVES), std::vector<std::string>{});
  auto standing = standings();
  EXPECT_EQ(standing.at(MGN_HOST), "awaiting test");
  // Already one phase further than the MGN server, because the upload and import count as both
  // replication and test.
  EXPECT_EQ(standing.at(VMIE_HOST), "awaiting cutover");
  EXPECT_EQ(standing.at(WAVE_2_MGN), "not started");
  EXPECT_EQ(standing.at(WAVE_3_MGN), "not started");

  ASSERT_EQ(wave_run("1", {"--stop-after", "test"}).status, 0);
  EXPECT_EQ(only(sent_since_last(), MOVES), std::vector<std::string>{"StartTest"});
  EXPECT_EQ(standings().at(MGN_HOST), "awaiting cutover");

  ASSERT_EQ(wave_run("1").status, 0);
  EXPECT_EQ(only(sent_since_last(), MOVES),
            (std::vector<std::string>{"ChangeServerLifeCycleState:READY_FOR_CUTOVER", "TerminateTargetInstances",
                                      "StartCutover", "FinalizeCutover"}));
  standing = standings();
  EXPECT_EQ(standing.at(MGN_HOST), "migrated");
  EXPECT_EQ(standing.at(VMIE_HOST), "migrated");
  EXPECT_EQ(standing.at(WAVE_2_MGN), "not started");

  // One run takes the server from its start through test and cutover, so the moves that wave 1
  // spread over several runs appear here in one list, without the finalize.
  ASSERT_EQ(wave_run("2", {"--stop-after", "cutover"}).status, 0);
  EXPECT_EQ(only(sent_since_last(), MOVES),
            (std::vector<std::string>{"StartTest", "ChangeServerLifeCycleState:READY_FOR_CUTOVER",
                                      "TerminateTargetInstances", "StartCutover"}));
  standing = standings();
  EXPECT_EQ(standing.at(WAVE_2_MGN), "awaiting finalize");
  EXPECT_EQ(standing.at(REBUILD_HOST), "migrated") << "a rebuild's launch is its cutover";

  const CliResult text = cli({"status", "fleet.json", "--wave", "2"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find(WAVE_2_MGN), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("awaiting finalize"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find(WAVE_3_MGN), std::string::npos) << "only the wave asked for: " << text.out;

  const CliResult reverted =
      cli(live({"revert", "fleet.json", "--wave", "2", "--only", WAVE_2_MGN, "--live", "--yes"}));
  ASSERT_EQ(reverted.status, 0) << reverted.out << reverted.err;
  EXPECT_EQ(only(sent_since_last(), MOVES),
            (std::vector<std::string>{"ChangeServerLifeCycleState:READY_FOR_CUTOVER", "TerminateTargetInstances"}));
  EXPECT_EQ(standings().at(WAVE_2_MGN), "awaiting cutover");
  // The revert does not go through wave_run, so the check on wave 3 has to be made here.
  expect_nothing_sent_for(WAVE_3_MGN);

  ASSERT_EQ(wave_run("2").status, 0);
  // MGN stands ready for cutover already; the termination, of nothing left, goes out as for any passed test.
  EXPECT_EQ(only(sent_since_last(), MOVES),
            (std::vector<std::string>{"TerminateTargetInstances", "StartCutover", "FinalizeCutover"}));
  standing = standings();
  EXPECT_EQ(standing.at(WAVE_2_MGN), "migrated");
  EXPECT_EQ(standing.at(WAVE_3_MGN), "not started");

  // Nothing made twice across the six runs and the revert.
  EXPECT_EQ(endpoint_.created("test_jobs", MGN_HOST), 1);
  EXPECT_EQ(endpoint_.created("cutover_jobs", MGN_HOST), 1);
  EXPECT_EQ(endpoint_.created("test_jobs", WAVE_2_MGN), 1);
  EXPECT_EQ(endpoint_.created("cutover_jobs", WAVE_2_MGN), 2) << "one reverted, one finalized";
  EXPECT_EQ(endpoint_.created("import_tasks", VMIE_HOST), 1);
  EXPECT_EQ(endpoint_.created("launches", VMIE_HOST), 1);
  EXPECT_EQ(endpoint_.created("launches", REBUILD_HOST), 1);
  const SourceServer untouched = servers().at(WAVE_3_MGN);
  EXPECT_EQ(untouched.state, ServerState::DISCOVERED);
  // The account knows this server since prepare_waves, yet the project must hold nothing that a
  // run would have recorded for it.
  EXPECT_FALSE(untouched.has_run_resources());
}

}  // namespace
}  // namespace varnmoor::cli_test
