/*
 * Drives the orchestrator from outside against simulated AWS accounts: what its plan check
 * reports, when a start is refused, how many servers run at once, and how cancelled and finished
 * runs end. A test hands a batch to the engine, gathers the events from its queue and judges the
 * run by the snapshots, log lines and finish event in them. Most accounts run at speed 100000 so
 * that a run ends at once; tests that must catch the engine at work use speed 1 or 2. Tests that
 * read the queue themselves drain it again after wait(), or the last events would be missing.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "run_fixture.h"

namespace varnmoor {
namespace {

using namespace varnmoor::testing;

// Each call makes a new account, so no calls or instances carry over from one engine to another.
std::shared_ptr<SimulatedAWS> instant_account() {
  return std::make_shared<SimulatedAWS>(valid_credentials(), SimulatorOptions{.speed = 100000.0, .latency_scale = 0.0});
}

TEST(PlanCheck, ProblemTextsInOrder) {
  // Has a bucket but no network, which is enough for a batch of VM Import/Export servers only; the
  // next target has the network but no bucket.
  TargetConfig no_network;
  no_network.import_bucket = "bkt";
  TargetConfig no_bucket = complete_target();
  no_bucket.import_bucket.clear();

  SourceServer mgn_no_cpu = planned("m1", MigrationMethod::MGN);
  mgn_no_cpu.cpus = 0;
  // Breaks two rules at once, being physical and having no image path, so a single server must
  // yield two problems, in that order.
  SourceServer vmie_physical = planned("v1", MigrationMethod::VMIE);
  vmie_physical.server_type = ServerType::PHYSICAL;
  vmie_physical.image_path.clear();
  SourceServer untyped = planned("e1", MigrationMethod::EC2);
  untyped.target_instance_type.clear();

  // Problems of the whole run come before those of single servers, which follow in batch order. An
  // empty batch reports only itself, even though its target is empty too.
  struct Case {
    const char* name;
    TargetConfig target;
    std::vector<SourceServer> servers;
    std::vector<std::string> problems;
  } cases[] = {
      {"empty batch, empty target", TargetConfig{}, {}, {"No servers selected for migration."}},
      {"VM Import/Export only needs no network", no_network, {planned("v", MigrationMethod::VMIE)}, {}},
      {"network missing for MGN",
       TargetConfig{},
       {planned("m", MigrationMethod::MGN)},
       {"Target configuration incomplete: vpc_id, subnet_id, security_group_id (see Target Environment tab)."}},
      {"physical image without path, no bucket",
       no_bucket,
       {vmie_physical},
       {"VM Import/Export needs an S3 bucket (Target Environment tab).",
        "v1: VM Import/Export requires a local disk image path (OVA/VHD/VMDK).",
        "v1: physical servers cannot be exported as a disk image - use MGN."}},
      {"server warnings",
       complete_target(),
       {mgn_no_cpu, untyped},
       {"m1: CPU count unknown; MGN right-sizing will be unreliable.", "e1: no target instance type chosen (Plan tab)."}},
  };
  for (const auto& c : cases) {
    OrchestratorOptions options;
    options.target = c.target;
    // A new engine for each case, so that its event queue can show only what this case logged.
    Orchestrator engine(instant_account(), options);
    EXPECT_EQ(engine.validate(c.servers), c.problems) << c.name;
    EXPECT_TRUE(engine.events().empty()) << c.name << ": validate logs nothing";
  }
}

TEST(PlanCheck, OnlyRunWideProblemsBlock) {
  TargetConfig target;  // no network, no bucket
  // The host name holds words from the texts of run-wide problems. If blocking were decided by
  // searching the text, this server's missing image would wrongly stop the run.
  SourceServer odd_name = planned("No servers S3 bucket", MigrationMethod::VMIE);
  odd_name.image_path.clear();
  Orchestrator engine(instant_account(), OrchestratorOptions{.target = target});
  // The last field says whether the problem blocks the run. The incomplete target and the missing
  // bucket do; the missing image concerns one server and does not.
  EXPECT_EQ(engine.check_plan({planned("m", MigrationMethod::MGN), odd_name}),
            (std::vector<PlanProblem>{
                {PlanProblemKind::TARGET_INCOMPLETE,
                 "Target configuration incomplete: vpc_id, subnet_id, security_group_id (see Target Environment tab).",
                 true},
                {PlanProblemKind::NO_BUCKET, "VM Import/Export needs an S3 bucket (Target Environment tab).", true},
                {PlanProblemKind::NO_DISK_IMAGE,
                 "No servers S3 bucket: VM Import/Export requires a local disk image path (OVA/VHD/VMDK).", false}}));
  EXPECT_EQ(engine.check_plan({}),
            (std::vector<PlanProblem>{{PlanProblemKind::NO_SERVERS, "No servers selected for migration.", true}}));
}

TEST(PlanCheck, PlannedInstanceTypesAreCheckedAgainstTheCatalogueAndTheServer) {
  // Each case sets the planned type against the server's size. For m5.large the CPUs alone fall
  // short (2 against 4, memory equal at 8 GiB); for r5.large only the memory does, by half a GiB
  // (16 against 16.5). A size of 0 means unknown and is reported as such, with no complaint that
  // the type is too small.
  struct Case {
    const char* type;
    int cpus;
    double ram_gb;
    std::vector<std::string> problems;
    PlanProblemKind kind = PlanProblemKind::INSTANCE_TYPE;
  } cases[] = {
      {"m5.lrge", 2, 4.0,
       {"s: instance type 'm5.lrge' is not in the instance catalogue, so it cannot be costed or checked against the "
        "server (Plan tab)."}},
      {"t3.nano", 64, 512.0,
       {"s: instance type t3.nano (2 vCPU / 0.5 GiB) is smaller than the server (64 vCPU / 512 GiB); right-size it "
        "or choose a larger type (Plan tab)."}},
      {"m5.large", 4, 8.0,
       {"s: instance type m5.large (2 vCPU / 8 GiB) is smaller than the server (4 vCPU / 8 GiB); right-size it or "
        "choose a larger type (Plan tab)."}},
      {"r5.large", 2, 16.5,
       {"s: instance type r5.large (2 vCPU / 16 GiB) is smaller than the server (2 vCPU / 16.5 GiB); right-size it "
        "or choose a larger type (Plan tab)."}},
      {"m6i.large", 2, 8.0, {}},  // an exact fit
      {"m5.large", 0, 0.5, {"s: CPU count unknown; MGN right-sizing will be unreliable."}, PlanProblemKind::CPU_UNKNOWN},
      // Memory left empty by an import: reported whatever type was chosen.
      {"m5.large", 2, 0.0,
       {"s: memory size unknown; enter it in the inventory (Inventory tab) and right-size the server."},
       PlanProblemKind::SIZE_UNKNOWN},
  };
  // One engine can serve all cases because checking a plan starts no run.
  Orchestrator engine(instant_account(), run_options());
  for (const auto& c : cases) {
    SourceServer server = planned("s", MigrationMethod::MGN);
    server.target_instance_type = c.type;
    server.cpus = c.cpus;
    server.ram_gb = c.ram_gb;
    std::vector<PlanProblem> expected;
    for (const auto& text : c.problems) expected.push_back({c.kind, text, false});  // warnings: the run may start
    EXPECT_EQ(engine.check_plan({server}), expected) << c.type << " for " << c.cpus << " vCPU";
  }
}

TEST(PlanCheck, AServerTwiceInTheBatchBlocksTheRun) {
  // Both copies would run and one result would be saved over the other.
  const SourceServer a = planned("a", MigrationMethod::EC2);
  // Differs from the first copy in its state only, which does not make it another server: host
  // name and IP address decide.
  SourceServer a_again = a;
  a_again.state = ServerState::FAILED;
  SourceServer no_address = planned("n", MigrationMethod::EC2);
  no_address.ip_address.clear();
  SourceServer a_elsewhere = a;
  a_elsewhere.ip_address = "10.9.0.2";  // same name, another server
  // Server a is at positions 0 and 2 and n at 1, 4 and 5, so the counts are 2 and 3. The one with
  // the other address counts for itself. Problems come in the order in which the servers first
  // appear.
  const std::vector<SourceServer> batch = {a, no_address, a_again, a_elsewhere, no_address, no_address};

  Orchestrator engine(instant_account(), run_options());
  EXPECT_EQ(engine.check_plan(batch),
            (std::vector<PlanProblem>{
                {PlanProblemKind::DUPLICATE_SERVER,
                 "a: the batch holds this server 2 times (same host name, IP address 10.9.0.1); remove the copies or "
                 "give each its own address, since a run keeps one record per server.",
                 true},
                {PlanProblemKind::DUPLICATE_SERVER,
                 "n: the batch holds this server 3 times (same host name, no IP address); remove the copies or give "
                 "each its own address, since a run keeps one record per server.",
                 true}}));
  // The refusal is thrown to the caller of start(), before the engine counts as running.
  try {
    engine.start(batch);
    ADD_FAILURE() << "started a batch with copies";
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "ValidationFailed");
    EXPECT_NE(std::string(error.what()).find("a: the batch holds this server 2 times"), std::string::npos);
  }
  EXPECT_FALSE(engine.running());
  // The same host name at two addresses is allowed.
  EXPECT_TRUE(engine.check_plan({a, a_elsewhere}).empty());
}

TEST(Start, BlockingProblemsRefuseTheRunAndLogEveryProblem) {
  TargetConfig target = complete_target();
  target.import_bucket.clear();
  OrchestratorOptions options;
  options.target = target;
  Orchestrator engine(instant_account(), options);
  SourceServer server = planned("v", MigrationMethod::VMIE);
  // Adds a problem that would not block by itself, to show that it is logged together with the
  // blocking one.
  server.target_instance_type.clear();
  try {
    engine.start({server});
    ADD_FAILURE() << "started";
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "ValidationFailed");
    // The exception carries the blocking problem only; the warning about the instance type is
    // found in the log alone.
    EXPECT_STREQ(error.what(), "VM Import/Export needs an S3 bucket (Target Environment tab).");
  }
  EXPECT_FALSE(engine.running());
  const auto events = engine.events().drain();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& event : events) {
    const LogRecord* line = log_of(event);
    ASSERT_TRUE(line) << "a log line";
    // In a refused run the mere warning is logged as ERROR too; the next test gets the same text
    // as WARNING because its run starts.
    EXPECT_EQ(line->level, "ERROR");
    // An empty server name marks a line about the run as a whole, even where the text names a
    // server.
    EXPECT_EQ(line->server, "");
  }
  EXPECT_EQ(log_of(events[1])->message, "v: no target instance type chosen (Plan tab).");
}

TEST(Start, WarningsAreLoggedBeforeTheStartLine) {
  OrchestratorOptions options = run_options(4);
  options.run_test = false;
  Orchestrator engine(instant_account(), options);
  SourceServer server = planned("e", MigrationMethod::EC2);
  server.target_instance_type.clear();
  const RunResult run = run_batch(engine, {server});
  ASSERT_GE(run.events.size(), 2u);
  ASSERT_TRUE(log_of(run.events[0]) && log_of(run.events[1]));
  EXPECT_EQ(log_of(run.events[0])->level, "WARNING");
  EXPECT_EQ(log_of(run.events[0])->message, "e: no target instance type chosen (Plan tab).");
  // The figures come from the options: run_options(4) gives concurrency=4 and run_test = false
  // gives test=False.
  EXPECT_EQ(log_of(run.events[1])->message,
            "Starting 1 migration(s) against simulated | region=us-east-1 | concurrency=4 | agent=True test=False "
            "cutover=True");
  EXPECT_EQ(run.final_snapshot(server.uid())["state"], "Migrated");
}

TEST(Start, SecondStartWhileRunningIsRefused) {
  // At speed 1 the import is still going when the second start comes; with an instant account it
  // could be over by then.
  auto account = std::make_shared<SimulatedAWS>(valid_credentials(), SimulatorOptions{.speed = 1.0, .latency_scale = 0.0});
  Orchestrator engine(account, run_options());
  engine.start({planned("slow", MigrationMethod::VMIE)});
  EXPECT_TRUE(engine.running());
  // A start during a run is reported as std::logic_error, unlike a plan with blocking problems,
  // which throws an AWSError.
  EXPECT_THROW(engine.start({planned("other", MigrationMethod::EC2)}), std::logic_error);
  // Ends the slow import early; otherwise wait() would last as long as the simulated import.
  engine.cancel_all();
  engine.wait();
  EXPECT_FALSE(engine.running());
}

// Records the name of every thread that launches an instance. The first
// `together` launches wait for each other, so that many are in flight at once
// however slowly the threads get going (a pool that never runs them together
// ends the wait after a minute and shows a lower peak).
class ThreadRecorder : public SimulatedAWS {
 public:
  ThreadRecorder(int together)
      : SimulatedAWS(valid_credentials(), SimulatorOptions{.speed = 100000.0, .latency_scale = 0.0}),
        together_(together) {}
  std::string start_instance(const SourceServer& server, const std::string& ami_id, const std::string& type,
                             const TargetConfig& target, const std::string& token) override {
    // Linux needs room for at least 16 bytes here, the longest thread name plus its terminator, or
    // the call fails.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    {
      std::unique_lock lock(mutex_);
      names_.insert(name);
      // Only the first launches meet here. With together_ = 2 the first one waits, the second
      // raises the count to 2 and wakes it, and the third goes straight on. With 1 there is no
      // waiting.
      if (++arrived_ <= together_) {
        all_arrived_.notify_all();
        // Waiting releases the mutex, so the other threads can get in and be counted.
        all_arrived_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_ >= together_; });
      }
    }
    // Runs outside the locked block, so that launches can overlap instead of queuing for the
    // mutex.
    return SimulatedAWS::start_instance(server, ami_id, type, target, token);
  }
  std::set<std::string> names() {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  const int together_;
  // Guards the arrival count and the names, and is the mutex that the condition variable waits
  // with.
  std::mutex mutex_;
  std::condition_variable all_arrived_;
  int arrived_ = 0;
  std::set<std::string> names_;
};

// The most servers that were between their first state and their final state at once.
int peak_overlap(const RunResult& run) {
  // A set of uids, so a server that reports several states is counted once.
  std::set<std::string> active;
  std::size_t peak = 0;
  for (const auto& event : run.events) {
    const SourceServer* changed = snapshot_of(event);
    if (!changed) continue;
    const std::string state = to_string(changed->state);
    // These three states take a server out of the count; one that ended in another state would
    // count as active to the end of the run. Example: r0 and r1 start (2), r0 is migrated (1), r2
    // starts (2), so the peak is 2.
    if (state == "Migrated" || state == "Failed" || state == "Cancelled") {
      active.erase(changed->uid());
    } else {
      active.insert(changed->uid());
      peak = std::max(peak, active.size());
    }
  }
  return static_cast<int>(peak);
}

TEST(WorkerPool, ConcurrencyBoundsTheRunningServers) {
  struct Case {
    // A concurrency of 0 still gives one worker, so that the run can get on.
    int concurrency, expected_peak;
  } cases[] = {{0, 1}, {2, 2}};
  for (const auto& c : cases) {
    auto account = std::make_shared<ThreadRecorder>(c.expected_peak);
    Orchestrator engine(account, run_options(c.concurrency));
    std::vector<SourceServer> batch;
    for (int i = 0; i < 5; ++i) batch.push_back(planned("r" + std::to_string(i), MigrationMethod::EC2));
    const RunResult run = run_batch(engine, batch);
    EXPECT_EQ(peak_overlap(run), c.expected_peak) << c.concurrency;
    // Five servers but only as many thread names as workers: the threads are reused rather than
    // started for each server.
    EXPECT_EQ(static_cast<int>(account->names().size()), c.expected_peak);
    for (const auto& name : account->names()) EXPECT_TRUE(name.starts_with("migrator-")) << name;

    // Servers are taken in submission order: one worker starts r0, r1, r2, ...;
    // with more, the first ones taken are the first submitted (the order in
    // which their first states are reported is the threads' own).
    std::vector<std::string> start_order;
    for (const auto& event : run.events) {
      const SourceServer* changed = snapshot_of(event);
      // A history of one entry marks a server's first state, so each server is expected in this
      // list once.
      if (changed && changed->run->history.size() == 1) start_order.push_back(changed->uid());
    }
    std::vector<std::string> expected;
    for (const auto& server : batch) expected.push_back(server.uid());
    // Must hold before the comparison below, which steps that far into the list.
    ASSERT_EQ(start_order.size(), expected.size());
    const auto first = static_cast<std::ptrdiff_t>(c.expected_peak);
    // Compares only the first entries, in whatever order. With two workers the list must begin
    // with r0 and r1 or with r1 and r0.
    EXPECT_TRUE(std::is_permutation(start_order.begin(), start_order.begin() + first, expected.begin()))
        << ::testing::PrintToString(start_order);
    // A single worker reports the first states itself, so here the whole order is fixed.
    if (c.expected_peak == 1) EXPECT_EQ(start_order, expected);
  }
}

TEST(Cancellation, CancelAllEndsRunningAndQueuedServersOnce) {
  // Agent waits of 60 simulated seconds at speed 1 keep the first two busy.
  auto account = std::make_shared<SimulatedAWS>(valid_credentials(), SimulatorOptions{.speed = 1.0, .latency_scale = 0.0});
  // Two workers for five servers: c0 and c1 run while c2, c3 and c4 are still queued when the
  // cancellation comes.
  Orchestrator engine(account, run_options(2));
  std::vector<SourceServer> batch;
  for (int i = 0; i < 5; ++i) batch.push_back(planned("c" + std::to_string(i), MigrationMethod::MGN));
  engine.start(batch);

  std::vector<Event> seen;
  std::set<std::string> installing;
  // Makes a stuck engine fail the test instead of hanging it. The short pop_for below returns
  // without an event now and then, so the deadline is looked at again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (installing.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    if (auto event = engine.events().pop_for(std::chrono::milliseconds(50))) {
      const SourceServer* changed = snapshot_of(*event);
      if (changed && to_string(changed->state) == "Agent installing") installing.insert(changed->uid());
      seen.push_back(std::move(*event));
    }
  }
  // Cancelling sooner could catch a server before it started, and the difference between running
  // and queued ones would be lost.
  ASSERT_EQ(installing.size(), 2u);
  engine.cancel_all();
  engine.wait();
  // Nothing more is produced after wait(), so this takes in the rest, in order, behind the events
  // already read.
  for (auto& event : engine.events().drain()) seen.push_back(std::move(event));
  const RunResult run{seen};

  for (const auto& server : batch) {
    const auto milestones = run.milestones(server.uid());
    // A server that both its worker and the cancellation reported as cancelled would show up here
    // as 2.
    const auto cancelled = std::count_if(milestones.begin(), milestones.end(),
                                         [](const auto& m) { return m.first == "Cancelled"; });
    EXPECT_EQ(cancelled, 1) << server.hostname;
    EXPECT_EQ(milestones.back().first, "Cancelled");
    if (!installing.contains(server.uid())) {
      EXPECT_EQ(milestones.size(), 1u) << server.hostname << " was queued: no Validated step";
    }
    EXPECT_EQ(run.final_snapshot(server.uid())["status_detail"], "cancelled by operator");
  }
  EXPECT_EQ(run.count<RunFinished>(), 1);
  EXPECT_TRUE(std::holds_alternative<RunFinished>(run.events.back()));
  // The finish event is the last of all, so the closing log line has to be the one before it.
  const LogRecord* last_line = log_of(run.events[run.events.size() - 2]);
  ASSERT_TRUE(last_line);
  // A result of 0 from rfind with start 0 means that the text begins with this; the elapsed time
  // after it varies.
  EXPECT_EQ(last_line->message.rfind("All migrations finished in ", 0), 0u);
  // An empty name picks the lines that belong to no server, where cancel_all() logs its request.
  const auto lines = run.log_lines("");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Cancellation requested for all running migrations"), lines.end());
}

TEST(Cancellation, CancelServerDuringReplicationStopsAtTheLastReport) {
  auto account = std::make_shared<SimulatedAWS>(valid_credentials(), SimulatorOptions{.speed = 2.0, .latency_scale = 0.0});
  OrchestratorOptions options = run_options();
  // Without the agent step the server gets to replication sooner, which keeps the slow run at
  // speed 2 short.
  options.install_agent = false;
  Orchestrator engine(account, options);
  const SourceServer target = planned("rep", MigrationMethod::MGN);
  const SourceServer bystander = planned("fast", MigrationMethod::EC2);
  engine.start({target, bystander});

  std::vector<Event> seen;
  bool cancelled = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!cancelled && std::chrono::steady_clock::now() < deadline) {
    auto event = engine.events().pop_for(std::chrono::milliseconds(50));
    if (!event) continue;
    const SourceServer* changed = snapshot_of(*event);
    // Acts on the first snapshot that reports replication. The flag ends the loop after this
    // event, so the cancellation is sent once.
    if (changed && changed->uid() == target.uid() && changed->run->status_detail.starts_with("Replicating - ")) {
      engine.cancel_server(target);
      cancelled = true;
    }
    // The event is kept after the cancellation as well, since the result below needs the run
    // without gaps.
    seen.push_back(std::move(*event));
  }
  ASSERT_TRUE(cancelled);
  engine.wait();
  for (auto& event : engine.events().drain()) seen.push_back(std::move(event));
  const RunResult run{seen};

  // Takes the progress of the last snapshot before the cancelled one. The -1 remains if there was
  // none, and the comparison below would then fail.
  double last_reported = -1;
  for (const auto& event : run.events) {
    const SourceServer* changed = snapshot_of(event);
    if (!changed || changed->uid() != target.uid()) continue;
    if (to_string(changed->state) == "Cancelled") break;
    last_reported = changed->progress;
  }
  const Json final = run.final_snapshot(target.uid());
  EXPECT_EQ(final["state"], "Cancelled");
  // Cancelling must leave the progress where replication stood, neither reset nor set to complete.
  EXPECT_EQ(final["progress"], last_reported);
  EXPECT_EQ(run.final_snapshot(bystander.uid())["state"], "Migrated") << "other servers go on";
  // The worker must stop within replication; a test launch would mean that it had gone on to the
  // next step.
  for (const auto& call : account->api_calls()) EXPECT_EQ(call.find("mgn.start_test"), std::string::npos) << call;
  const auto lines = run.log_lines("rep");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Cancellation requested for rep"), lines.end());
}

TEST(Cancellation, CancelServerNotInTheRunOnlyLogs) {
  Orchestrator engine(instant_account(), run_options());
  // No run has been started, so there is nothing to stop. The request must be answered with one
  // warning, not an exception.
  engine.cancel_server(planned("ghost", MigrationMethod::MGN));
  const auto events = engine.events().drain();
  ASSERT_EQ(events.size(), 1u);
  const LogRecord* line = log_of(events[0]);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->message, "ghost is not currently running");
  EXPECT_EQ(line->level, "WARNING");
  EXPECT_EQ(line->server, "ghost");
  EXPECT_FALSE(engine.running());
}

TEST(Runs, EachRunEndsWithExactlyOneFinishedEventAfterItsServers) {
  Orchestrator engine(instant_account(), run_options());
  // The same engine runs 20 times, so state left over from one run would show in the next, for
  // example as a second finish event.
  for (int run_number = 0; run_number < 20; ++run_number) {
    const SourceServer server = planned("quick", MigrationMethod::EC2);
    const RunResult run = run_batch(engine, {server});
    ASSERT_EQ(run.count<RunFinished>(), 1);
    // Gives null if the last event is of another kind, which would mean that something was
    // reported after the finish.
    const auto* finished = std::get_if<RunFinished>(&run.events.back());
    ASSERT_TRUE(finished);
    EXPECT_GE(finished->elapsed, 0.0);
    EXPECT_EQ(run.final_snapshot(server.uid())["state"], "Migrated");
    EXPECT_FALSE(engine.running());
    // The finish time is optional and is read through * below, so it must be set first.
    ASSERT_TRUE(engine.finished_at());
    EXPECT_GE(*engine.finished_at(), *engine.started_at());
  }
}

TEST(Runs, DestroyingTheEngineAsSoonAsItReadsIdleIsSafe) {
  // The window's pump polls running() and drops the engine once it reads
  // false; the last worker may still be releasing the engine's lock then.
  // Under ThreadSanitizer (the engine suites' CI run) a destructor that does
  // not wait for it shows as a race on freed memory.
  for (int cycle = 0; cycle < 500; ++cycle) {
    // Held by pointer so that the engine can be destroyed at a chosen moment, right after the
    // polling loop.
    auto engine = std::make_unique<Orchestrator>(instant_account(), run_options());
    engine->start({planned("quick", MigrationMethod::EC2)});
    while (engine->running()) std::this_thread::yield();
    // No wait() comes before this, so the destructor itself has to see the last worker out. The
    // moment to hit is short, hence the 500 cycles.
    engine.reset();
  }
}

TEST(Runs, TheCallersRecordsAreNeverTouched) {
  Orchestrator engine(instant_account(), run_options());
  std::vector<SourceServer> batch = {planned("a", MigrationMethod::MGN), planned("b", MigrationMethod::VMIE)};
  // Leaves an old error in the caller's record, so that the engine's copy can be told apart: the
  // copy must come back with an empty error and the caller's must keep this one.
  batch[0].run.edit().last_error = "old failure";
  const auto before = batch;
  const RunResult run = run_batch(engine, batch);
  // Compares the whole records, not just the error, so a state or progress written back by the
  // engine would show as well.
  EXPECT_EQ(batch, before);
  EXPECT_EQ(run.final_snapshot(batch[0].uid())["last_error"], "") << "the engine's copy starts clean";
  // Results reach the caller through the snapshots only; the caller builds the updated record from
  // one itself.
  SourceServer applied = SourceServer::from_dict(run.final_snapshot(batch[1].uid()));
  EXPECT_EQ(applied.state, ServerState::COMPLETED);
}

}  // namespace
}  // namespace varnmoor
