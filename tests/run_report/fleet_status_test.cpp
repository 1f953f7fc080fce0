// Where every server stands, wave by wave, and where record and account disagree.
#include "run_report/fleet_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace varnmoor::report {
namespace {

SourceServer standing_server(const std::string& host, int wave, ServerState state,
                             std::optional<Phase> held = std::nullopt,
                             MigrationMethod method = MigrationMethod::MGN) {
  SourceServer server;
  server.hostname = host;
  server.ip_address = "127.0.0.1";
  server.wave = wave;
  server.method = method;
  server.record(state);
  if (held) server.run.edit().held_after = held;
  return server;
}

// One server state, with or without a hold, and the standing and next-step text expected from it.
// Three tests share the table, so a new row also changes the counts written out in the wave and
// JSON tests.
struct StandingCase {
  const char* host;
  ServerState state;
  std::optional<Phase> held;
  Standing standing;
  const char* next;
};

// A server in every standing, the held ones as a run leaves them.
const StandingCase STANDINGS[] = {
    {"planned", ServerState::PLANNED, std::nullopt, Standing::NOT_STARTED, "replication"},
    {"agent", ServerState::AGENT_INSTALLING, std::nullopt, Standing::REPLICATING, "sync to finish"},
    {"syncing", ServerState::REPLICATING, std::nullopt, Standing::REPLICATING, "sync to finish"},
    {"synced", ServerState::REPLICATION_READY, std::nullopt, Standing::IN_SYNC, "test"},
    {"held-sync", ServerState::REPLICATION_READY, Phase::REPLICATION, Standing::AWAITING_TEST, "test"},
    {"held-test", ServerState::TEST_PASSED, Phase::TEST, Standing::AWAITING_CUTOVER, "cutover"},
    {"held-cut", ServerState::CUTOVER_FINALIZING, Phase::CUTOVER, Standing::AWAITING_FINALIZE, "finalize"},
    {"done", ServerState::COMPLETED, std::nullopt, Standing::MIGRATED, "-"},
    {"broken", ServerState::FAILED, std::nullopt, Standing::FAILED, "mend the error, run again"},
    {"test-bad", ServerState::TEST_FAILED, std::nullopt, Standing::FAILED, "mend the error, run again"},
    {"stopped", ServerState::CANCELLED, std::nullopt, Standing::INTERRUPTED, "resume: run again"},
    {"killed", ServerState::CUTTING_OVER, std::nullopt, Standing::INTERRUPTED, "resume: run again"},
};

// The hold matters as well as the state: REPLICATION_READY alone is IN_SYNC, but held after
// REPLICATION it is AWAITING_TEST, though both go on to "test". CUTTING_OVER with no hold counts
// as interrupted.
TEST(FleetStatus, EveryStateHasItsStandingAndNextStep) {
  for (const StandingCase& c : STANDINGS) {
    SCOPED_TRACE(c.host);
    const SourceServer server = standing_server(c.host, 1, c.state, c.held);
    EXPECT_EQ(standing_of(server), c.standing);
    EXPECT_EQ(next_step(server), c.next);
  }
  // The first step depends on the method: the table's MGN server starts with replication, a VMIE
  // one with its image upload and an EC2 one with its launch.
  EXPECT_EQ(next_step(standing_server("vm", 1, ServerState::DISCOVERED, {}, MigrationMethod::VMIE)), "image upload");
  EXPECT_EQ(next_step(standing_server("rb", 1, ServerState::DISCOVERED, {}, MigrationMethod::EC2)), "launch");
}

TEST(FleetStatus, CountsEachWaveInRunOrder) {
  std::vector<SourceServer> servers;
  // Wave 2 is added before wave 1, so the order found below has to come from sorting by wave and
  // not from the order of the list.
  for (const StandingCase& c : STANDINGS) servers.push_back(standing_server(c.host, 2, c.state, c.held));
  servers.push_back(standing_server("first", 1, ServerState::PLANNED));
  // Without this priority "agent" would lead the wave, being first by host name; the check for
  // "planned" in first place therefore shows that priority goes before name.
  servers.front().priority = 1;  // "planned" goes first in wave 2
  const std::vector<WaveStanding> waves = waves_standing(servers);
  ASSERT_EQ(waves.size(), 2u);
  EXPECT_EQ(waves[0].wave, 1);
  EXPECT_EQ(counts_text(waves[0]), "1 not started");
  // The counts add up to the table's 12 rows. Two states share a standing in three places: agent
  // and syncing replicate, broken and test-bad failed, stopped and killed were cancelled or
  // interrupted.
  EXPECT_EQ(counts_text(waves[1]),
            "1 not started, 2 replicating, 1 in sync, 1 awaiting test, 1 awaiting cutover, 1 awaiting finalize, "
            "1 migrated, 2 failed, 2 cancelled or interrupted");
  ASSERT_EQ(waves[1].servers.size(), std::size(STANDINGS));
  // A wave holds positions in the caller's list, not copies of the servers, so they are valid only
  // against the list that was passed in.
  EXPECT_EQ(servers[waves[1].servers[0]].hostname, "planned");
  EXPECT_EQ(servers[waves[1].servers[1]].hostname, "agent");  // then by host name
}

TEST(FleetStatus, TextShowsOneLinePerServerUnderItsWave) {
  std::vector<SourceServer> servers{standing_server("web-01", 2, ServerState::TEST_PASSED, Phase::TEST),
                                    standing_server("db-01", 1, ServerState::FAILED),
                                    standing_server("win-01", 2, ServerState::PLANNED, {}, MigrationMethod::VMIE)};
  // The line break must come out as a space, or the error would split the server's row in two.
  servers[1].run.edit().last_error = "StartReplication failed:\nagent gone";
  // Column widths are shared by the waves: the State column of wave 1 is as wide as "Test passed
  // (awaiting cutover)", which occurs only in wave 2. A row without an error ends after its next
  // step, with no trailing blanks.
  EXPECT_EQ(status_text("plan", servers),
            "Status of plan: 3 server(s) in 2 wave(s)\n"
            "\n"
            "Wave 1: 1 server(s): 1 failed\n"
            "  Host    Method  State                           Next                       Last error\n"
            "  db-01   MGN     Failed                          mend the error, run again  StartReplication failed: "
            "agent gone\n"
            "\n"
            "Wave 2: 2 server(s): 1 not started, 1 awaiting cutover\n"
            "  Host    Method  State                           Next                       Last error\n"
            "  web-01  MGN     Test passed (awaiting cutover)  cutover\n"
            "  win-01  VMIE    Planned                         image upload\n");
}

TEST(FleetStatus, JsonHoldsEveryStandingCountAndEachServer) {
  std::vector<SourceServer> servers;
  for (const StandingCase& c : STANDINGS) servers.push_back(standing_server(c.host, 1, c.state, c.held));
  const Json status = status_json("plan", servers);
  EXPECT_EQ(status["project"], "plan");
  EXPECT_EQ(status["servers"], std::size(STANDINGS));
  ASSERT_EQ(status["waves"].size(), 1u);
  const Json& wave = status["waves"][0];
  // The counts object has one key for each standing, so a reader can look one up by its text.
  EXPECT_EQ(wave["counts"].size(), STANDING_COUNT);
  EXPECT_EQ(wave["counts"]["awaiting finalize"], 1);
  EXPECT_EQ(wave["counts"]["cancelled or interrupted"], 2);
  EXPECT_EQ(wave["counts"]["not started"], 1);
  EXPECT_FALSE(status.contains("account")) << "only with --live";
  for (const Json& row : wave["servers"]) {
    const std::string host = row["hostname"];
    for (const StandingCase& c : STANDINGS) {
      // Rows are paired with the table by host name, because a wave lists its servers in run
      // order, which is not the order of the table.
      if (host != c.host) continue;
      EXPECT_EQ(row["standing"], standing_text(c.standing)) << host;
      EXPECT_EQ(row["next"], c.next) << host;
      EXPECT_EQ(row["state"], to_string(c.state)) << host;
    }
  }
}

// One source server as the account lists it. The lag is the same everywhere, two seconds as an ISO
// 8601 duration, and is read back from the comparison further down.
Json listed(const std::string& id, const std::string& life_cycle, const std::string& replication,
            bool archived = false) {
  return {{"sourceServerID", id},
          {"isArchived", archived},
          {"lifeCycle", {{"state", life_cycle}}},
          {"dataReplicationInfo", {{"dataReplicationState", replication}, {"lagDuration", "PT2S"}}}};
}

TEST(FleetStatus, NamesEveryServerWhoseRecordAndAccountDisagree) {
  struct Case {
    const char* host;
    ServerState state;
    std::optional<Phase> held;
    std::optional<Json> item;  // absent: the account does not list the id
    std::string disagreement;  // empty: they agree
  };
  // Both the life cycle and the replication state can disagree: s-2 and s-3 are READY_FOR_TEST
  // like s-1 and differ only in replication. A FAILED record is not held to a life cycle, so s-9
  // agrees although it is DISCONNECTED.
  const Case cases[] = {
      {"sync-ok", ServerState::REPLICATION_READY, Phase::REPLICATION, listed("s-1", "READY_FOR_TEST", "CONTINUOUS"), ""},
      {"sync-stalled", ServerState::REPLICATION_READY, std::nullopt, listed("s-2", "READY_FOR_TEST", "STALLED"),
       "the record stands at in sync (Replication in sync) but replication of s-2 is STALLED"},
      {"sync-not-yet", ServerState::REPLICATION_READY, std::nullopt, listed("s-3", "READY_FOR_TEST", "RESCAN"),
       "the record stands at in sync (Replication in sync) but replication of s-3 is RESCAN, not CONTINUOUS"},
      {"test-held", ServerState::TEST_PASSED, Phase::TEST, listed("s-4", "TESTING", "CONTINUOUS"), ""},
      {"test-cut-over", ServerState::TEST_PASSED, Phase::TEST, listed("s-5", "CUTOVER", "DISCONNECTED"),
       "the record stands at awaiting cutover (Test passed) but the account's source server s-5 is CUTOVER"},
      {"final-held", ServerState::CUTOVER_FINALIZING, Phase::CUTOVER, listed("s-6", "CUTTING_OVER", "CONTINUOUS"), ""},
      {"gone", ServerState::REPLICATING, std::nullopt, std::nullopt,
       "the record (Replicating) names source server s-7, which the account does not list"},
      {"archived", ServerState::REPLICATING, std::nullopt, listed("s-8", "NOT_READY", "INITIAL_SYNC", true),
       "the record stands at replicating (Replicating) but the account has archived source server s-8"},
      {"failed", ServerState::FAILED, std::nullopt, listed("s-9", "DISCONNECTED", "DISCONNECTED"), ""},
  };
  std::vector<SourceServer> servers;
  // s-other belongs to no server in the plan. It counts as listed but raises no disagreement.
  std::vector<Json> listing{listed("s-other", "READY_FOR_TEST", "CONTINUOUS")};
  int number = 0;
  for (const Case& c : cases) {
    SourceServer server = standing_server(c.host, 1, c.state, c.held);
    // Ids are dealt out by position, s-1 to s-9, and must equal those written in the cases; a case
    // put in the middle shifts the ids of all after it.
    server.run.edit().mgn_source_server_id = "s-" + std::to_string(++number);
    servers.push_back(server);
    if (c.item) listing.push_back(*c.item);
  }
  // Never registered, or not MGN: nothing to compare.
  servers.push_back(standing_server("new", 1, ServerState::PLANNED));
  // REPLICATING would be compared for an MGN server; the method alone keeps this one out.
  servers.push_back(standing_server("vm", 1, ServerState::REPLICATING, {}, MigrationMethod::VMIE));
  const AccountComparison account = compare_with_account(servers, listing);
  // Nine entries: s-other and the eight cases with an item, "gone" having none.
  EXPECT_EQ(account.listed, listing.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const auto found = account.disagreements.find(std::string(c.host) + "|127.0.0.1");
    if (c.disagreement.empty()) {
      // The message is built only on failure, when an entry was found, so the end iterator is not
      // dereferenced.
      EXPECT_EQ(found, account.disagreements.end()) << found->second;
    } else {
      // Has to stop the test, since the next line reads through the iterator.
      ASSERT_NE(found, account.disagreements.end());
      EXPECT_EQ(found->second, c.disagreement);
    }
  }
  // The total also covers "new" and "vm", which the loop does not visit: a disagreement for either
  // would make it six.
  EXPECT_EQ(account.disagreements.size(), 5u);
  EXPECT_EQ(account.by_uid.at("test-held|127.0.0.1").lifecycle, "TESTING");
  EXPECT_EQ(account.by_uid.at("test-held|127.0.0.1").lag, "PT2S");
  const std::string text = status_text("plan", servers, &account);
  EXPECT_NE(text.find("Record and account disagree for 5 server(s):\n  sync-stalled: the record"), std::string::npos)
      << text;
  EXPECT_EQ(status_json("plan", servers, &account)["account"]["disagreements"].size(), 5u);
}

// Both servers end in COMPLETED, so the present state cannot tell them apart; the state recorded
// before it does. The one that passed CUTOVER_FINALIZING must be CUTOVER in the account, while the
// one that came from TARGET_TERMINATED must still be READY_FOR_CUTOVER.
TEST(FleetStatus, AMigrationIsJudgedByWhetherItsCutoverWasFinalized) {
  SourceServer finalized = standing_server("cut", 1, ServerState::CUTOVER_FINALIZING);
  finalized.record(ServerState::COMPLETED);
  finalized.run.edit().mgn_source_server_id = "s-1";
  SourceServer rehearsed = standing_server("rehearsal", 1, ServerState::TARGET_TERMINATED);
  rehearsed.record(ServerState::COMPLETED);
  rehearsed.run.edit().mgn_source_server_id = "s-2";
  // Each in the life cycle of the other.
  const AccountComparison account = compare_with_account(
      {finalized, rehearsed}, {listed("s-1", "READY_FOR_CUTOVER", "CONTINUOUS"), listed("s-2", "CUTOVER", "DISCONNECTED")});
  EXPECT_EQ(account.disagreements.size(), 2u);
  const AccountComparison agreeing = compare_with_account(
      {finalized, rehearsed}, {listed("s-1", "CUTOVER", "DISCONNECTED"), listed("s-2", "READY_FOR_CUTOVER", "CONTINUOUS")});
  EXPECT_TRUE(agreeing.disagreements.empty());
}

}  // namespace
}  // namespace varnmoor::report
