// The migration engine: validates a batch, migrates each server on a bounded
// pool of worker threads, and reports every change as an Event.
//
// Threads: the driver (the window thread, or a command-line main) calls
// validate, start, wait, cancel_all and cancel_server, and is the only consumer
// of events(). Up to `concurrency` workers run one server each; every flow step,
// provider call and progress callback of a server runs on its worker. Each
// worker migrates its own copy of the server record; the caller's records are
// never touched and learn of every change through ServerEvent copies.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/records.h"
#include "models/source_server.h"
#include "orchestrator/event.h"
#include "orchestrator/mgn_moves.h"
#include "orchestrator/launch_checks.h"
#include "orchestrator/plan_problem.h"
#include "orchestrator/run_journal.h"
#include "provider/provider.h"
#include "util/concurrent_queue.h"
#include "util/flag.h"
#include "util/thread_annotations.h"
#include "util/worker_pool.h"

namespace varnmoor {

struct OrchestratorOptions {
  Credentials credentials;  // kept on the engine; no step of a run reads it
  TargetConfig target;      // where every migration of the run lands
  bool install_agent = true;
  bool run_test = true;
  bool run_cutover = true;
  bool auto_terminate_test_target = true;
  int concurrency = 3;  // raised to 1 when lower
  double speed = 8.0;   // raised to 0.1 when lower; kept for the driver
  // Keeps every record on disk as the run goes; without one the records live
  // only in the events. A worker about to send a request that creates or
  // changes something first waits until its server's records are on disk.
  std::shared_ptr<RunJournal> journal;
  // The run's id, from which its client tokens are made; a fresh one when empty.
  std::string run_id;
  // Servers a run left unfinished (is_interrupted) pick up from their last
  // step, adopting what the account already made; false starts them over.
  bool resume = true;
  // Installs the replication agent on an MGN server's host instead of logging
  // the command for the operator to run (off unless the operator asks for
  // it); throws, saying why, when it cannot. The run then waits for the
  // registration as it does for a hand install.
  std::function<void(SourceServer& server, const std::function<void(const std::string& line)>& log)> push_agent;
  // The phase after which each server the run brings there is held for a
  // later run (models/phase_hold.h); none runs every server to its end.
  std::optional<Phase> stop_after;
  // Finalized MGN servers are also archived, off the console's active list.
  bool archive = false;
  // What every launched instance is checked on before it counts.
  LaunchCheckOptions checks;
};

class Orchestrator {
 public:
  explicit Orchestrator(std::shared_ptr<Provider> provider, OrchestratorOptions options = {});
  // Cancels a run still going and waits for its workers, which use this object.
  ~Orchestrator();

  Orchestrator(const Orchestrator&) = delete;
  Orchestrator& operator=(const Orchestrator&) = delete;

  // Problem texts for the batch, empty when there are none. Changes nothing.
  std::vector<std::string> validate(const std::vector<SourceServer>& servers) const;
  // The same problems, each with whether it blocks a run.
  std::vector<PlanProblem> check_plan(const std::vector<SourceServer>& servers) const;

  // Starts migrating copies of `servers` in the given order and returns their
  // number. Throws AWSError "ValidationFailed" when a run-wide problem blocks
  // (every problem logged at ERROR first), and std::logic_error "a migration is
  // already running" while a run goes on.
  int start(const std::vector<SourceServer>& servers) EXCLUDES(lock_);

  // Blocks until every worker of the current run has ended and the "finished"
  // event is queued; returns at once when no run is active.
  void wait() EXCLUDES(lock_);

  // Sets every cancel flag and asks the provider to stop; does not wait.
  void cancel_all() EXCLUDES(lock_);
  // Sets that server's flag when it is queued or running in the current run.
  void cancel_server(const SourceServer& server) EXCLUDES(lock_);

  void log(const std::string& message, LogLevel level = LogLevel::INFO, const std::string& server = {});
  void log(const std::string& message, LogLevel level, const SourceServer& server);

  ConcurrentQueue<Event>& events() { return events_; }
  bool running() const { return running_.load(); }
  std::optional<double> started_at() const EXCLUDES(lock_);
  std::optional<double> finished_at() const EXCLUDES(lock_);
  const OrchestratorOptions& options() const { return options_; }
  // The id of the current (or last) run.
  std::string run_id() const EXCLUDES(lock_);
  const std::shared_ptr<Provider>& provider() const { return provider_; }

 private:
  void run_server(SourceServer& server, const std::shared_ptr<Flag>& flag, ServerState from);
  void on_done(SourceServer& server) EXCLUDES(lock_);
  void set_state(SourceServer& server, ServerState state, const std::string& detail = {},
                 std::optional<double> progress = {});
  void emit_server(const SourceServer& server);
  void fail(SourceServer& server, const std::string& message, const std::string& code);
  void cancelled(SourceServer& server);
  void check_cancel(const SourceServer& server) EXCLUDES(lock_);
  ProgressCallback progress(SourceServer& server, const std::shared_ptr<Flag>& flag);

  // Waits until the server's records are on disk (no-op without a journal):
  // called before every request that creates or changes something.
  void make_durable(const SourceServer& server);
  // The server's client token for a creating request, made from the run and
  // the server when it has none yet, recorded and on disk before it returns.
  std::string client_token(SourceServer& server, const std::string& purpose);

  // The three flows, chosen by the server's method. `from` is the state a
  // resumed server picks up at; DISCOVERED for a server starting afresh.
  void migrate_mgn(SourceServer& server, const std::shared_ptr<Flag>& flag, ServerState from);
  void migrate_vmie(SourceServer& server, const std::shared_ptr<Flag>& flag, ServerState from);
  void migrate_rebuild(SourceServer& server, const std::shared_ptr<Flag>& flag, ServerState from);
  // The MGN launch (test or cutover) of the server: the one the account shows
  // this run already started when resuming at that step, else a new one.
  std::string start_or_adopt_launch(SourceServer& server, bool cutover, bool resuming);
  // The launch the source server's life cycle shows this run started at the
  // current step (its job in the record, or started after the record entered
  // the step), recorded; absent when there is none.
  std::optional<std::string> launch_already_started(SourceServer& server, bool cutover);
  // Before a new MGN launch: the server's launch settings in line with its
  // plan (mgn_launch_step.cpp); sends nothing where they are already.
  void bring_launch_in_line(SourceServer& server);
  // A WARNING naming both when a launch came up as another type than planned.
  void warn_if_unplanned_type(const SourceServer& server, const std::string& planned, const std::string& launched);
  // One instance for the server from `ami_id`, recorded the moment the account
  // answers; a resumed launch waits on the instance its record names.
  InstanceInfo launch_target(SourceServer& server, const std::string& ami_id, const std::shared_ptr<Flag>& flag,
                             bool resuming);
  // Checks the instance a launch just made (`role` says which: "test
  // instance", "cutover instance", "instance"; none made: nothing to check) at
  // the addresses the record took from it, records and logs each check it
  // passed, and answers their summary for the state's detail (empty when
  // checks are off). A failed check throws AWSError "CheckFailed".
  std::string check_launched(SourceServer& server, const std::string& role, const std::string& instance_id,
                             const std::shared_ptr<Flag>& flag);
  // check_launched of a test instance; one that fails ends the server in
  // TEST_FAILED, its instance kept for inspection, and answers false.
  bool test_instance_passes(SourceServer& server, const std::string& instance_id, const std::shared_ptr<Flag>& flag,
                            std::string& checks);

  // Holds the server after `phase` when the run stops after it (or an earlier
  // phase); true when held, and its flow ends there.
  bool held_at(SourceServer& server, Phase phase);
  // Holds the server after `phase`, saying why when `reason` is not empty.
  void hold(SourceServer& server, Phase phase, const std::string& reason);
  // History and log for the MGN life-cycle steps, and the journal before each request.
  StepRecorder step_recorder();
  // From a passed test on: the server marked ready for cutover, then its test
  // instances terminated (MGN refuses the termination while it is testing).
  // A test launched in this run left MGN testing: no read before the move.
  void leave_test(SourceServer& server, bool tested_in_this_run);

  const std::shared_ptr<Provider> provider_;
  const OrchestratorOptions options_;
  LaunchChecks checks_;
  ConcurrentQueue<Event> events_;
  std::atomic<bool> running_{false};
  Flag cancel_all_;

  // Guards the per-server flags, the ended count, the run times, the pool and
  // the completion test. Nothing that runs while it is held takes it again
  // (the members that take it are EXCLUDES, so clang reports a call to one
  // with it held).
  mutable Mutex lock_;
  CondVar run_ended_;
  std::map<std::string, std::shared_ptr<Flag>> server_flags_ GUARDED_BY(lock_);
  std::size_t run_size_ GUARDED_BY(lock_) = 0;
  std::size_t ended_count_ GUARDED_BY(lock_) = 0;
  std::optional<double> started_at_ GUARDED_BY(lock_);
  std::optional<double> finished_at_ GUARDED_BY(lock_);
  std::string run_id_ GUARDED_BY(lock_);
  std::shared_ptr<WorkerPool> pool_ GUARDED_BY(lock_);
};

}  // namespace varnmoor
