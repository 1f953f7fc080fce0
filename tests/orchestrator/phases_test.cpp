// Runs that stop after a phase: where each method's servers are held, that a
// later run goes on from there to the end, and which servers count as really
// migrated or go on at their cutover.
#include <gtest/gtest.h>

#include "models/phase_hold.h"
#include "orchestrator/continuation.h"
#include "run_fixture.h"

namespace varnmoor {
namespace {

using namespace varnmoor::testing;

// Holds servers by running them through an engine with a stop phase set, then feeds the snapshot
// of that run to a second engine and checks where the server ends. Both engines of a test share
// one simulated account, because the second run goes on with what the first left there. The
// account has a zero failure rate and no latency, so outcomes depend on the engine alone. The last
// test starts no engine: it records histories by hand and asks the continuation functions about
// them.
std::shared_ptr<SimulatedAWS> instant_account() {
  return std::make_shared<SimulatedAWS>(valid_credentials(),
                                        SimulatorOptions{.failure_rate = 0.0, .speed = 100000.0, .latency_scale = 0.0});
}

// stop_after is the phase asked for and held_after the one the server reports. They differ where a
// method has no separate stop: VMIE asked to stop after REPLICATION is held after TEST.
struct HoldCase {
  MigrationMethod method;
  Phase stop_after;
  ServerState held_at;
  Phase held_after;
};

// GoogleTest finds this overload by the argument's namespace and uses it to print the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const HoldCase& c, std::ostream* out) {
  *out << to_string(c.method) << " stopping after " << to_string(c.stop_after);
}

class StopAfter : public ::testing::TestWithParam<HoldCase> {};

TEST_P(StopAfter, HoldsTheServerThereAndALaterRunGoesOnToTheEnd) {
  const HoldCase& c = GetParam();
  auto account = instant_account();
  OrchestratorOptions options = run_options();
  options.stop_after = c.stop_after;
  const SourceServer server = planned("s1", c.method);
  // The lambda limits the first engine's lifetime, so it is gone before a second one works on the
  // same account. Only the snapshot survives, rebuilt from its map form, so whatever the later run
  // needs must be in that form.
  const SourceServer held = [&] {
    Orchestrator engine(account, options);
    return SourceServer::from_dict(run_batch(engine, {server}).final_snapshot(server.uid()));
  }();
  EXPECT_EQ(held.state, c.held_at) << held.run->last_error;
  EXPECT_EQ(held.run->held_after, c.held_after);
  // A held server has not reached its end either, so this checks that a deliberate stop is not
  // taken for a run that broke off.
  EXPECT_FALSE(is_interrupted(held));

  // Only the stop is cleared; the other options stay as in the first run.
  options.stop_after.reset();
  Orchestrator engine(account, options);
  const RunResult later = run_batch(engine, {held});
  const SourceServer done = SourceServer::from_dict(later.final_snapshot(server.uid()));
  EXPECT_EQ(done.state, ServerState::COMPLETED) << done.run->last_error;
  EXPECT_FALSE(is_held(done));
  const auto lines = later.log_lines("s1");
  // COMPLETED alone would not tell a continued run from one that started over. The whole log line
  // must match, including the text of the state the server was held at.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "continuing at " + to_string(c.held_at)), lines.end());
}

// Each row becomes a test of its own. VMIE and EC2 have no CUTOVER row because they complete there
// instead of being held, which the next test covers.
INSTANTIATE_TEST_SUITE_P(
    EveryMethod, StopAfter,
    ::testing::Values(HoldCase{MigrationMethod::MGN, Phase::REPLICATION, ServerState::REPLICATION_READY, Phase::REPLICATION},
                      HoldCase{MigrationMethod::MGN, Phase::TEST, ServerState::TEST_PASSED, Phase::TEST},
                      HoldCase{MigrationMethod::MGN, Phase::CUTOVER, ServerState::CUTOVER_FINALIZING, Phase::CUTOVER},
                      // An image's upload and import are its replication and test.
                      HoldCase{MigrationMethod::VMIE, Phase::REPLICATION, ServerState::TEST_PASSED, Phase::TEST},
                      HoldCase{MigrationMethod::VMIE, Phase::TEST, ServerState::TEST_PASSED, Phase::TEST},
                      // A rebuild has only a cutover.
                      HoldCase{MigrationMethod::EC2, Phase::REPLICATION, ServerState::VALIDATED, Phase::TEST},
                      HoldCase{MigrationMethod::EC2, Phase::TEST, ServerState::VALIDATED, Phase::TEST}));

TEST(StopAfterCutover, ImagesAndRebuildsEndMigratedWithNothingToFinalize) {
  OrchestratorOptions options = run_options();
  options.stop_after = Phase::CUTOVER;
  Orchestrator engine(instant_account(), options);
  const std::vector<SourceServer> batch{planned("image", MigrationMethod::VMIE), planned("rebuild", MigrationMethod::EC2)};
  const RunResult run = run_batch(engine, batch);
  for (const SourceServer& server : batch) {
    const SourceServer done = SourceServer::from_dict(run.final_snapshot(server.uid()));
    EXPECT_EQ(done.state, ServerState::COMPLETED) << server.hostname;
    EXPECT_FALSE(is_held(done)) << server.hostname;
  }
}

// A server awaiting its finalize stays so in a run without a cutover, instead
// of ending "Migrated" with its cutover never finalized.
TEST(StopAfterCutover, ARunWithoutACutoverLeavesItAwaitingFinalize) {
  auto account = instant_account();
  OrchestratorOptions options = run_options();
  options.stop_after = Phase::CUTOVER;
  const SourceServer server = planned("s1", MigrationMethod::MGN);
  const SourceServer held = [&] {
    Orchestrator engine(account, options);
    return SourceServer::from_dict(run_batch(engine, {server}).final_snapshot(server.uid()));
  }();
  options.stop_after.reset();
  // The stop is gone but the cutover is switched off, so the second run is given a server whose
  // only remaining work belongs to a phase it may not run.
  options.run_cutover = false;
  Orchestrator engine(account, options);
  const SourceServer after = SourceServer::from_dict(run_batch(engine, {held}).final_snapshot(server.uid()));
  EXPECT_EQ(after.state, ServerState::CUTOVER_FINALIZING);
  EXPECT_EQ(awaiting_text(after), "awaiting finalize");
}

// Which finished servers a live run skips, and where a run that cuts over goes on with the rest.
TEST(Continuation, OnlyServersReallyMigratedAreDone) {
  // Records the states in order, so the server carries the path to its end as well as the end
  // itself. Only that path tells apart the MGN rows that finish in COMPLETED.
  const auto ended = [](MigrationMethod method, std::vector<ServerState> states) {
    SourceServer server = planned("s", method);
    for (const ServerState state : states) server.record(state);
    return server;
  };
  using S = ServerState;
  struct Row {
    const char* name;
    SourceServer server;
    bool migrated;
    std::optional<ServerState> continues_at;
  };
  // COMPLETED counts as migrated here only with CUTTING_OVER in the history. Otherwise the server
  // goes on at the state before COMPLETED: REPLICATION_READY, TEST_PASSED, COMPLETED continues at
  // TEST_PASSED. The failed row gives neither a migration nor a state to continue at.
  const std::vector<Row> rows = {
      {"mgn cut over", ended(MigrationMethod::MGN, {S::REPLICATION_READY, S::TEST_PASSED, S::CUTTING_OVER,
                                                    S::CUTOVER_FINALIZING, S::COMPLETED}),
       true, std::nullopt},
      {"mgn tested, test target terminated",
       ended(MigrationMethod::MGN, {S::REPLICATION_READY, S::TEST_PASSED, S::TARGET_TERMINATED, S::COMPLETED}), false,
       S::TARGET_TERMINATED},
      {"mgn tested, test target kept", ended(MigrationMethod::MGN, {S::REPLICATION_READY, S::TEST_PASSED, S::COMPLETED}),
       false, S::TEST_PASSED},
      {"mgn replicated only", ended(MigrationMethod::MGN, {S::REPLICATION_READY, S::COMPLETED}), false,
       S::REPLICATION_READY},
      {"image launched", ended(MigrationMethod::VMIE, {S::TEST_PASSED, S::CUTTING_OVER, S::COMPLETED}), true,
       std::nullopt},
      {"rebuild launched", ended(MigrationMethod::EC2, {S::CUTTING_OVER, S::COMPLETED}), true, std::nullopt},
      {"mgn failed", ended(MigrationMethod::MGN, {S::REPLICATION_READY, S::FAILED}), false, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_really_migrated(row.server), row.migrated) << row.name;
    EXPECT_EQ(continuation_state(row.server, /*run_cutover=*/true), row.continues_at) << row.name;
    // Without a cutover no row has a state to continue at, not even those that have one above.
    EXPECT_EQ(continuation_state(row.server, /*run_cutover=*/false), std::nullopt) << row.name << ": a rehearsal again";
  }
}

}  // namespace
}  // namespace varnmoor
