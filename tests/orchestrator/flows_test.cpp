/*
 * These tests run whole migrations against a simulated AWS account and check what the orchestrator
 * publishes on the way. A typical test builds an account and an engine, plans a server for one of
 * three methods (MGN, VMIE or EC2) and passes both to the fixture's run_batch. It then reads the
 * returned run as ordered milestones, a final JSON snapshot and log lines. Small subclasses of the
 * simulator override one call to force an outcome the stock simulation does not give. Tests that
 * look into the account afterwards keep their own shared pointer to it.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "run_fixture.h"

namespace varnmoor {
namespace {

using namespace varnmoor::testing;
using Milestones = std::vector<std::pair<std::string, double>>;

// Zero latency and a very high speed let a whole migration finish almost at once. With the default
// failure rate of 0.0 no step is made to fail, while 1.0 makes the injected steps fail for
// certain, so neither end depends on chance. The shared pointer lets a test query the account
// after the engine has used it.
std::shared_ptr<SimulatedAWS> instant_account(double failure_rate = 0.0) {
  return std::make_shared<SimulatedAWS>(
      valid_credentials(), SimulatorOptions{.failure_rate = failure_rate, .speed = 100000.0, .latency_scale = 0.0});
}

// Matches at the start of a line only, so callers can leave off generated ids and addresses at the
// end. It says nothing about order or repetition, and an empty list gives false.
bool contains_line(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); });
}

TEST(MgnFlow, FullRunPassesEveryMilestoneAndLogsTheSteps) {
  auto account = instant_account();
  Orchestrator engine(account, run_options());
  const SourceServer server = planned("app01", MigrationMethod::MGN);
  const RunResult run = run_batch(engine, {server});

  // The comparison is exact in order, length and percent, so a missing, extra or repeated state
  // change fails it. Repeated states are kept as separate entries, which is why "Test passed"
  // stands three times at 75.
  EXPECT_EQ(run.milestones(server.uid()),
            (Milestones{{"Validated", 1},
                        {"Agent installing", 3},
                        {"Agent registered", 12},
                        {"Replicating", 15},
                        {"Replication in sync", 55},
                        {"Test launch running", 60},
                        {"Test passed", 75},
                        {"Test passed", 75},  // marked ready for cutover
                        {"Test passed", 75},  // its test instance terminated
                        {"Cutover running", 80},
                        {"Cutover finalizing", 95},
                        {"Migrated", 100}}));
  const Json final = run.final_snapshot(server.uid());
  // regex_match must consume the whole string, so text added before or after the expected detail
  // fails here. Only the hexadecimal id and the last part of the address are left open.
  EXPECT_TRUE(std::regex_match(final["status_detail"].get<std::string>(),
                               std::regex(R"(migrated -> i-0sim-[0-9a-f]{8} @ 10\.0\.1\.\d+; status checks 2/2 passed)")))
      << final["status_detail"];
  EXPECT_EQ(final["target_instance_type"], "m5.large");
  EXPECT_FALSE(final["started_at"].is_null());
  EXPECT_FALSE(final["finished_at"].is_null());
  EXPECT_EQ(final["last_error"], "");

  const auto lines = run.log_lines("app01");
  // The command sits in the same log entry as its introduction, after a line break and four
  // spaces, so the prefix has to span both lines.
  EXPECT_TRUE(contains_line(lines, "Run this on the source host to register it:\n    wget -O "
                                   "./aws-replication-installer-init https://aws-application-migration-service-us-east-1."));
  EXPECT_TRUE(contains_line(lines, "Agent registered - MGN source id s-0sim-"));
  EXPECT_TRUE(contains_line(lines, "test launch job j-0sim-"));
  EXPECT_TRUE(contains_line(lines, "cutover job j-0sim-"));
  EXPECT_TRUE(contains_line(lines, "Replicating - starting data replication"));
}

// Walks the raw event stream instead of the condensed milestones, because what matters here is
// adjacency: the event right after a state change must be its log record. Code that publishes
// anything between the two breaks this test.
TEST(MgnFlow, EveryStateChangeIsASnapshotFollowedByItsLogLine) {
  auto account = instant_account();
  Orchestrator engine(account, run_options());
  const SourceServer server = planned("app01", MigrationMethod::MGN);
  const RunResult run = run_batch(engine, {server});
  std::size_t history = 0;
  int state_changes = 0;
  for (std::size_t i = 0; i < run.events.size(); ++i) {
    // Events are either snapshots or log records, and the accessor for the other kind yields null,
    // so log events are passed over here.
    const SourceServer* changed = snapshot_of(run.events[i]);
    if (!changed) continue;
    EXPECT_EQ(changed->uid(), "app01|10.9.0.1");
    const Json snapshot = changed->to_dict();
    // Growth of the history is what marks a state change. Comparing state names would miss the
    // repeated "Test passed" entries, which change the history but not the name.
    if (snapshot["history"].size() == history) continue;  // a progress report
    history = snapshot["history"].size();
    ++state_changes;
    // Both assertions are fatal on purpose of safety for the next lines: the first keeps i + 1
    // inside the vector, the second keeps a null record from being dereferenced.
    ASSERT_LT(i + 1, run.events.size());
    const LogRecord* next = log_of(run.events[i + 1]);
    ASSERT_TRUE(next) << "a log line follows";
    EXPECT_EQ(next->server, "app01");
    const std::string detail = snapshot["history"].back()["detail"];
    const std::string state = snapshot["state"];
    // The message is rebuilt from the newest history entry. State "Replicating" with detail
    // "starting data replication" gives "Replicating - starting data replication", while an empty
    // detail leaves the state alone without a dash.
    EXPECT_EQ(next->message, detail.empty() ? state : state + " - " + detail);
    EXPECT_EQ(next->level, "INFO");
  }
  // Twelve matches the number of milestones a full MGN run passes, counting "Test passed" three
  // times. It also keeps the loop from succeeding when no state change was seen.
  EXPECT_EQ(state_changes, 12);
}

// The cases below fill this aggregate by position, so the order of the four flags matters:
// swapping two would still compile and silently test another path.
struct SwitchCase {
  bool agent, test, cutover, terminate;
  Milestones milestones;
  const char* final_detail;  // regular expression
};

// Each parameter becomes a test of its own, with a fresh account and engine, so one combination
// cannot leave state behind for the next.
class MgnSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(MgnSwitches, FollowThePathTheSwitchesGive) {
  const SwitchCase& c = GetParam();
  auto account = instant_account();
  OrchestratorOptions options = run_options();
  options.install_agent = c.agent;
  options.run_test = c.test;
  options.run_cutover = c.cutover;
  options.auto_terminate_test_target = c.terminate;
  Orchestrator engine(account, options);
  const SourceServer server = planned("s1", MigrationMethod::MGN);
  const RunResult run = run_batch(engine, {server});
  EXPECT_EQ(run.milestones(server.uid()), c.milestones);
  const Json final = run.final_snapshot(server.uid());
  EXPECT_TRUE(std::regex_match(final["status_detail"].get<std::string>(), std::regex(c.final_detail)))
      << final["status_detail"];
  const auto lines = run.log_lines();
  EXPECT_EQ(contains_line(lines, "Run this on the source host"), c.agent);
  // The expected value is itself a condition: the line appears only if a test target was launched,
  // no cutover follows to replace it, and termination is switched on. The other combinations must
  // not log it.
  EXPECT_EQ(contains_line(lines, "Terminating test target (cutover disabled)"), c.test && !c.cutover && c.terminate);
  // Without an agent step the run has no earlier stage to take its start time from, so the stamp
  // has to come from entering Replicating.
  if (!c.agent) EXPECT_FALSE(final["started_at"].is_null()) << "stamped at Replicating";
}

// The path is cut into segments at the points where a switch can add or drop states. The
// percentages belong to the states and do not shift when a segment is left out: without a test,
// progress goes from 55 straight to 80.
const Milestones HEAD_MILESTONES = {{"Validated", 1}, {"Agent installing", 3}, {"Agent registered", 12},
                          {"Replicating", 15}, {"Replication in sync", 55}};
const Milestones HEAD_NO_AGENT = {{"Validated", 1}, {"Replicating", 15}, {"Replication in sync", 55}};
// Holds just the first "Test passed". The two repeats come from LEAVING_TEST, which is added when
// the run goes on to a cutover or terminates the test target.
const Milestones TEST_MILESTONES = {{"Test launch running", 60}, {"Test passed", 75}};
const Milestones CUTOVER_MILESTONES = {{"Cutover running", 80}, {"Cutover finalizing", 95}};
// Leaving a passed test: marked ready for cutover, then its instance terminated.
const Milestones LEAVING_TEST = {{"Test passed", 75}, {"Test passed", 75}};
const Milestones DONE = {{"Migrated", 100}};

// Joins the segments in the order given, without merging equal neighbours. TEST_MILESTONES
// followed by LEAVING_TEST therefore keeps three "Test passed" entries, as the exact comparison
// requires.
Milestones concat(std::initializer_list<Milestones> parts) {
  Milestones all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Used where the test instance is kept as the final target. Because the whole detail must match,
// this pattern also rejects a trailing status check note.
const char* INSTANCE_AT = R"(migrated -> i-0sim-[0-9a-f]{8} @ 10\.0\.1\.\d+)";
// A cutover instance passed its status checks before the cutover was finalised.
const char* INSTANCE_CHECKED = R"(migrated -> i-0sim-[0-9a-f]{8} @ 10\.0\.1\.\d+; status checks 2/2 passed)";

// Termination changes the result where a test ran and cutover is off. With it on, the run adds
// "Test target terminated" at 78 and the detail loses the instance id but keeps its address; with
// it off, the test instance stays as the target and the run goes from 75 to 100. With neither test
// nor cutover nothing was launched, so the address reads "n/a".
INSTANTIATE_TEST_SUITE_P(
    AllCombinations, MgnSwitches,
    ::testing::Values(
        SwitchCase{true, true, true, true, concat({HEAD_MILESTONES, TEST_MILESTONES, LEAVING_TEST, CUTOVER_MILESTONES, DONE}), INSTANCE_CHECKED},
        SwitchCase{true, true, true, false, concat({HEAD_MILESTONES, TEST_MILESTONES, LEAVING_TEST, CUTOVER_MILESTONES, DONE}), INSTANCE_CHECKED},
        SwitchCase{true, true, false, true, concat({HEAD_MILESTONES, TEST_MILESTONES, LEAVING_TEST, {{"Test target terminated", 78}}, DONE}),
                   R"(migrated -> target created @ 10\.0\.1\.\d+)"},
        SwitchCase{true, true, false, false, concat({HEAD_MILESTONES, TEST_MILESTONES, DONE}), INSTANCE_AT},
        SwitchCase{true, false, true, true, concat({HEAD_MILESTONES, CUTOVER_MILESTONES, DONE}), INSTANCE_CHECKED},
        SwitchCase{true, false, true, false, concat({HEAD_MILESTONES, CUTOVER_MILESTONES, DONE}), INSTANCE_CHECKED},
        SwitchCase{true, false, false, true, concat({HEAD_MILESTONES, DONE}), "migrated -> target created @ n/a"},
        SwitchCase{true, false, false, false, concat({HEAD_MILESTONES, DONE}), "migrated -> target created @ n/a"},
        SwitchCase{false, true, true, true, concat({HEAD_NO_AGENT, TEST_MILESTONES, LEAVING_TEST, CUTOVER_MILESTONES, DONE}), INSTANCE_CHECKED},
        SwitchCase{false, true, false, true,
                   concat({HEAD_NO_AGENT, TEST_MILESTONES, LEAVING_TEST, {{"Test target terminated", 78}}, DONE}),
                   R"(migrated -> target created @ 10\.0\.1\.\d+)"},
        SwitchCase{false, true, false, false, concat({HEAD_NO_AGENT, TEST_MILESTONES, DONE}), INSTANCE_AT},
        SwitchCase{false, false, true, false, concat({HEAD_NO_AGENT, CUTOVER_MILESTONES, DONE}), INSTANCE_CHECKED},
        SwitchCase{false, false, false, false, concat({HEAD_NO_AGENT, DONE}), "migrated -> target created @ n/a"}));

TEST(MgnFlow, ARehearsalLeavesThePlannedTypesAsTheyWere) {
  // The simulated launch starts the planned type, as MGN's right-sizing to the
  // source's recommended type would; the test launch's type is taken over.
  Orchestrator engine(instant_account(), run_options());
  SourceServer database = planned("db", MigrationMethod::MGN);
  // This size matches the planned r5.4xlarge, which has 16 vCPUs and 128 GiB, so a launch sized
  // from the source arrives at the planned type. The web server keeps the fixture's values and
  // must still end on m5.large, which shows that the two types in one batch do not mix.
  database.cpus = 16;
  database.ram_gb = 128.0;
  database.target_instance_type = "r5.4xlarge";
  const SourceServer web = planned("web", MigrationMethod::MGN);
  const RunResult run = run_batch(engine, {database, web});
  EXPECT_EQ(run.final_snapshot(database.uid())["target_instance_type"], "r5.4xlarge");
  EXPECT_EQ(run.final_snapshot(web.uid())["target_instance_type"], "m5.large");
}

TEST(MgnFlow, ARerunInANewAccountRegistersEveryServerAgain) {
  // The second account gives out the same ids again; servers that carry ids
  // from the first run must not take records it gave to others.
  std::vector<SourceServer> batch;
  for (int i = 0; i < 6; ++i) batch.push_back(planned("s" + std::to_string(i), MigrationMethod::MGN));
  // The lambda limits the first engine's lifetime to the first run. Only the result outlives it,
  // so the second run can learn of the first solely through the server records.
  const RunResult first = [&] {
    Orchestrator engine(instant_account(), run_options(1));
    return run_batch(engine, batch);
  }();
  std::vector<SourceServer> rerun;
  // Reversing the list makes old and new ids disagree. If ids are handed out in list order, s5 now
  // gets the id that s0 brought along, and s0 would end up on s5's record if it trusted its old
  // id.
  for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
    rerun.push_back(SourceServer::from_dict(first.final_snapshot(it->uid())));
    // Guards the premise: a server that came back without an id from the first run could not show
    // whether stale ids are ignored.
    ASSERT_FALSE(rerun.back().run->mgn_source_server_id.empty());
  }
  Orchestrator engine(instant_account(), run_options(1));
  const RunResult second = run_batch(engine, rerun);
  std::set<std::string> ids;
  for (const auto& server : rerun) {
    const Json final = second.final_snapshot(server.uid());
    EXPECT_EQ(final["state"], "Migrated") << server.hostname << ": " << final["last_error"];
    ids.insert(final["mgn_source_server_id"].get<std::string>());
  }
  // The set drops duplicates, so six servers must leave six ids. Two servers on one record would
  // leave five, even though both might report "Migrated".
  EXPECT_EQ(ids.size(), rerun.size()) << "two servers share a source record";
}

// Checks the termination from both sides: the engine must have dropped the target ids from its own
// record, and the account must no longer link a launched instance to the source. Dropping the ids
// alone would pass the first check while an instance kept running.
TEST(MgnFlow, RemovedTestTargetIsTerminatedInTheAccount) {
  auto account = instant_account();
  OrchestratorOptions options = run_options();
  options.run_cutover = false;
  Orchestrator engine(account, options);
  const SourceServer server = planned("s1", MigrationMethod::MGN);
  const RunResult run = run_batch(engine, {server});
  const Json final = run.final_snapshot(server.uid());
  EXPECT_TRUE(final["target_instance_ids"].empty());
  const Json source = account->source_record(final["mgn_source_server_id"]);
  EXPECT_TRUE(source["launchedInstance"].is_null());
}

// A launch job that reports no instances, as a slow service sometimes does.
class JobWithoutInstances : public SimulatedAWS {
 public:
  using SimulatedAWS::SimulatedAWS;
  // The real wait still runs, so the job completes and reports progress as usual; only the
  // instance list is lost from the answer.
  JobInfo mgn_wait_for_job(const std::string& job_id, const ProgressCallback& on_progress, double timeout) override {
    JobInfo job = SimulatedAWS::mgn_wait_for_job(job_id, on_progress, timeout);
    job.instances.clear();
    return job;
  }
};

// An empty instance list must not wipe target ids already on record. Cutover and termination are
// off because either step would replace or remove the id under test.
TEST(MgnFlow, TestJobWithoutInstancesKeepsTheTargetsOnRecord) {
  auto account = std::make_shared<JobWithoutInstances>(valid_credentials(),
                                                       SimulatorOptions{.speed = 100000.0, .latency_scale = 0.0});
  OrchestratorOptions options = run_options();
  options.run_cutover = false;
  options.auto_terminate_test_target = false;
  Orchestrator engine(account, options);
  SourceServer server = planned("s1", MigrationMethod::MGN);
  // Planted before the run, so the id can only come from the record and not from the simulated
  // launch.
  server.run.edit().target_instance_ids = {"i-earlier"};
  const RunResult run = run_batch(engine, {server});
  EXPECT_TRUE(contains_line(run.log_lines(), "Test passed - test target n/a"));
  const Json final = run.final_snapshot(server.uid());
  // The old id survives and appears in the detail, but its address is "n/a". The check on the API
  // calls confirms that the engine did not look up instances when the job named none.
  EXPECT_EQ(final["target_instance_ids"], Json::array({"i-earlier"}));
  EXPECT_EQ(final["status_detail"], "migrated -> i-earlier @ n/a");
  for (const auto& call : account->api_calls()) EXPECT_EQ(call.find("describe_instances"), std::string::npos);
}

// Replication that reports a fixed series of (state, percent), so the engine's
// handling of progress is checked the same at any machine speed.
class ScriptedReplication : public SimulatedAWS {
 public:
  using Report = std::pair<std::string, double>;
  ScriptedReplication(std::vector<Report> reports)
      : SimulatedAWS(valid_credentials(), SimulatorOptions{.speed = 100000.0, .latency_scale = 0.0}),
        reports_(std::move(reports)) {}
  // Plays the reports back in order on the calling thread, ignoring server and timeout. Returning
  // normally tells the engine that replication has finished, so a script need not end at 100 for
  // the wait to end.
  void mgn_wait_for_replication(SourceServer&, const ProgressCallback& on_progress, double) override {
    for (const auto& [state, percent] : reports_) on_progress(state, percent);
  }

 private:
  std::vector<Report> reports_;
};

// Runs one MGN server through replication only (no agent, test or cutover) and
// returns the snapshots that report replication progress, in order.
std::vector<Json> replication_snapshots(std::shared_ptr<Provider> account) {
  OrchestratorOptions options = run_options();
  options.install_agent = false;
  options.run_test = false;
  options.run_cutover = false;
  Orchestrator engine(std::move(account), options);
  const RunResult run = run_batch(engine, {planned("s1", MigrationMethod::MGN)});
  std::vector<Json> snapshots;
  for (const auto& event : run.events) {
    const SourceServer* changed = snapshot_of(event);
    if (!changed) continue;
    // The prefix separates progress reports from the entry into the state, whose detail is
    // "starting data replication" without the state name in front.
    if (changed->run->status_detail.starts_with("Replicating - ")) snapshots.push_back(changed->to_dict());
  }
  return snapshots;
}

TEST(MgnFlow, ProgressReportsMoveDetailAndPercentWithoutHistory) {
  // The state is named from the exact percent and the progress is that percent
  // to one decimal, so a report just below 92 % is still INITIAL_SYNC at 92.0.
  auto account = std::make_shared<ScriptedReplication>(std::vector<ScriptedReplication::Report>{
      {"INITIATING", 3.04}, {"INITIAL_SYNC", 15.0}, {"INITIAL_SYNC", 47.25}, {"INITIAL_SYNC", 91.96},
      {"CONTINUOUS", 100.0}});
  std::vector<std::pair<std::string, double>> reports;
  for (const Json& snapshot : replication_snapshots(account)) {
    // The two entries are Validated and Replicating, made before the first report. A report that
    // added to the history would raise the count from one snapshot to the next.
    EXPECT_EQ(snapshot["history"].size(), 2u) << "no history entry for a progress report";
    reports.emplace_back(snapshot["status_detail"], snapshot["progress"]);
  }
  // The reported percent replaces the milestone value, so progress drops from 15 on entering
  // Replicating to 3.0 at the first report. Rounding gives 3.04 as 3.0 and 91.96 as 92.0. The tie
  // 47.25 is exact in binary and goes to the even digit, 47.2, so a rounding that moves halves
  // upward would fail here.
  EXPECT_EQ(reports, (Milestones{{"Replicating - INITIATING", 3.0},
                                 {"Replicating - INITIAL_SYNC", 15.0},
                                 {"Replicating - INITIAL_SYNC", 47.2},
                                 {"Replicating - INITIAL_SYNC", 92.0},
                                 {"Replicating - CONTINUOUS", 100.0}}));
}

TEST(MgnFlow, SimulatedReplicationReportsNameTheStateOfTheirPercent) {
  // Replication of 40 GB is 44 simulated seconds: twenty 10 ms slices at speed
  // 220 on a stepped clock, however busy the machine.
  auto account = std::make_shared<SimulatedAWS>(valid_credentials(), stepped_options(220.0));
  std::vector<std::pair<std::string, double>> reports;
  for (const Json& snapshot : replication_snapshots(account)) {
    reports.emplace_back(snapshot["status_detail"], snapshot["progress"]);
  }
  int syncing = 0;
  for (const auto& [detail, progress] : reports) {
    const bool initiating = detail.ends_with("INITIATING");
    const bool syncing_now = detail.ends_with("INITIAL_SYNC");
    syncing += syncing_now;
    // A detail that is neither INITIATING nor INITIAL_SYNC is held to the last range, 92 to 100.
    // The ranges share their end points because the state is chosen before rounding: 14.96 is
    // still INITIATING but shows as 15.0.
    EXPECT_GE(progress, initiating ? 0.0 : syncing_now ? 15.0 : 92.0) << detail;
    EXPECT_LE(progress, initiating ? 15.0 : syncing_now ? 92.0 : 100.0) << detail;
  }
  // Requires at least four INITIAL_SYNC reports, since the range checks alone would also pass if
  // replication jumped straight to its end.
  EXPECT_GT(syncing, 3);
  // Must stay fatal and ahead of the next line, because calling back() on an empty vector is
  // undefined.
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (std::pair<std::string, double>{"Replicating - CONTINUOUS", 100.0}));
}

// This path has no agent or in-sync states and goes from "Cutover running" at 85 directly to
// "Migrated". The mixed-case host name matters: the uploaded object is named in lower case,
// files01.ova, while log records keep the name Files01.
TEST(VmieFlow, UploadsImportsAndLaunches) {
  auto account = instant_account();
  Orchestrator engine(account, run_options());
  SourceServer server = planned("Files01", MigrationMethod::VMIE);
  server.target_instance_type = "c5.large";
  const RunResult run = run_batch(engine, {server});
  EXPECT_EQ(run.milestones(server.uid()),
            (Milestones{{"Validated", 1},
                        {"Replicating", 5},
                        {"Test launch running", 45},
                        {"Test passed", 80},
                        {"Cutover running", 85},
                        {"Migrated", 100}}));
  const Json final = run.final_snapshot(server.uid());
  EXPECT_EQ(final["ami_id"], "ami-0c02fb55956c7d316");
  EXPECT_TRUE(final["import_task_id"].get<std::string>().starts_with("import-ami-0sim-"));
  EXPECT_EQ(final["target_instance_type"], "c5.large");
  EXPECT_TRUE(std::regex_match(final["status_detail"].get<std::string>(),
                               std::regex(R"(i-0sim-[0-9a-f]{8} running at 10\.0\.1\.\d+; status checks 2/2 passed)")));
  const auto lines = run.log_lines("Files01");
  EXPECT_TRUE(contains_line(lines, "uploaded s3://images/vmie/files01.ova"));
  EXPECT_TRUE(contains_line(lines, "import task import-ami-0sim-"));
  EXPECT_TRUE(contains_line(lines, "Test passed - AMI ami-0c02fb55956c7d316"));
}

// Instances that come up with no address at all.
class AddresslessLaunch : public SimulatedAWS {
 public:
  using SimulatedAWS::SimulatedAWS;
  // Addresses are cleared after the base wait, so the instance still counts as running and only
  // its address data is missing.
  InstanceInfo wait_for_instance(const std::string& instance_id, const ProgressCallback& on_progress) override {
    InstanceInfo instance = SimulatedAWS::wait_for_instance(instance_id, on_progress);
    instance.private_ip.clear();
    instance.public_ip.clear();
    return instance;
  }
};

TEST(VmieFlow, InstanceWithoutAddressesEndsTheDetailAfterRunningAt) {
  auto account = std::make_shared<AddresslessLaunch>(valid_credentials(),
                                                     SimulatorOptions{.speed = 100000.0, .latency_scale = 0.0});
  Orchestrator engine(account, run_options());
  const SourceServer server = planned("f", MigrationMethod::VMIE);
  const RunResult run = run_batch(engine, {server});
  const std::string detail = run.final_snapshot(server.uid())["status_detail"];
  // An empty address is written as nothing, which leaves a space before the semicolon. The MGN
  // path differs, as it writes "n/a" for a missing address.
  EXPECT_TRUE(detail.ends_with(" running at ; status checks 2/2 passed")) << detail;
}

// Nothing is replicated on this path, so it has three milestones and started_at stays null even
// though finished_at is set. Code that computes a duration from the two has to allow for that.
TEST(RebuildFlow, LaunchesAnEquivalentInstanceWithTheStockImage) {
  auto account = instant_account();
  Orchestrator engine(account, run_options());
  SourceServer server = planned("web", MigrationMethod::EC2);
  server.target_instance_type = "t3.medium";
  const RunResult run = run_batch(engine, {server});
  EXPECT_EQ(run.milestones(server.uid()),
            (Milestones{{"Validated", 2}, {"Cutover running", 40}, {"Migrated", 100}}));
  const Json final = run.final_snapshot(server.uid());
  EXPECT_EQ(final["ami_id"], "ami-0c7217cdde317cfec") << "Ubuntu stock image";
  EXPECT_TRUE(final["started_at"].is_null());
  EXPECT_FALSE(final["finished_at"].is_null());
  EXPECT_TRUE(std::regex_match(
      final["status_detail"].get<std::string>(),
      std::regex(R"(i-0sim-[0-9a-f]{8} \(t3\.medium\) at 10\.0\.1\.\d+; application data must be restored separately; status checks 2/2 passed)")))
      << final["status_detail"];
}

// At rate 1.0 a server stops at the first injected step it meets, so each row has to choose a path
// that leads to its step. Switching the agent off skips registration and lets the second row reach
// the initial sync.
TEST(Flows, FailureRateOneFailsEveryInjectedStep) {
  struct Case {
    MigrationMethod method;
    bool agent;
    const char* last_error;
    // The values 15.0 and 45.0 are the milestones of Replicating for MGN and of the test launch
    // for VMIE. The 100.0 is not a milestone, as "Agent installing" stands at 3; it is the last
    // progress reported within that step.
    double progress;
  } cases[] = {
      {MigrationMethod::MGN, true,
       "[SimulatedFailure] simulated failure during agent registration: FAILED_TO_AUTHENTICATE_WITH_SERVICE", 100.0},
      {MigrationMethod::MGN, false, "[SimulatedFailure] simulated failure during initial sync: FAILED_TO_START_DATA_TRANSFER",
       15.0},
      {MigrationMethod::VMIE, true,
       "[SimulatedFailure] simulated failure during image import: ClientError: the OVA could not be converted "
       "(unsupported disk format)",
       45.0},
  };
  for (const auto& c : cases) {
    auto account = instant_account(1.0);
    OrchestratorOptions options = run_options(4);
    options.install_agent = c.agent;
    Orchestrator engine(account, options);
    std::vector<SourceServer> batch;
    // Four servers per case show that one failure does not stop the rest of the batch: each must
    // end with its own Failed state, error and log line.
    for (int i = 0; i < 4; ++i) batch.push_back(planned("h" + std::to_string(i), c.method));
    const RunResult run = run_batch(engine, batch);
    for (const auto& server : batch) {
      const Json final = run.final_snapshot(server.uid());
      EXPECT_EQ(final["state"], "Failed");
      EXPECT_EQ(final["last_error"], c.last_error);
      EXPECT_EQ(final["status_detail"], c.last_error);
      EXPECT_EQ(final["progress"], c.progress) << "progress stays where the failure found it";
      EXPECT_TRUE(contains_line(run.log_lines(server.hostname), std::string("FAILED: ") + c.last_error));
    }
  }
}

// A backend fault that is not an AWSError.
class BrokenLaunch : public SimulatedAWS {
 public:
  using SimulatedAWS::SimulatedAWS;
  // Throws a plain standard exception in place of the launch, so the engine has to handle an error
  // type that carries no AWS error code.
  std::string start_instance(const SourceServer&, const std::string&, const std::string&, const TargetConfig&,
                             const std::string&) override {
    throw std::runtime_error("disk controller exploded");
  }
};

TEST(Flows, OtherErrorsFailWithTheBareMessage) {
  auto account = std::make_shared<BrokenLaunch>(valid_credentials(), SimulatorOptions{.latency_scale = 0.0});
  Orchestrator engine(account, run_options());
  const SourceServer server = planned("w", MigrationMethod::EC2);
  const RunResult run = run_batch(engine, {server});
  const Json final = run.final_snapshot(server.uid());
  EXPECT_EQ(final["state"], "Failed");
  // The text appears without a bracketed prefix, unlike "[SimulatedFailure] ..." in the injected
  // failures. Progress stays at 40, the "Cutover running" milestone, which shows that the state
  // was entered before the launch was attempted.
  EXPECT_EQ(final["last_error"], "disk controller exploded");
  EXPECT_EQ(final["progress"], 40.0);
}

}  // namespace
}  // namespace varnmoor
