// An in-memory AWS account behind the provider interface.
//
// It plays the connection test, the network listings, security-group and
// key-pair creation, the MGN life cycle, image upload and import, and EC2
// instances with believable latency, identifiers and failure modes, so the whole
// workflow runs without credentials, network or cost.
//
// Timing: fixed latencies are plain pauses; timed waits are simulated seconds
// divided by `speed`, slept in slices of 10-50 ms, interruptible through the
// stop flag and the progress callback. Both run on the options' WaitClock (the
// machine's by default; tests step one by hand).
//
// A run that resumes a server on a fresh account first gives it the server's
// record (take_recorded_state): the account then holds, under the recorded ids,
// what the record says the interrupted run's account held.
//
// Threads: any number of threads may call at once. One recursive lock guards
// every table, the identifier counter, the journal and the random generator; it
// is never held during a pause, a wait or a progress callback.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "provider/provider.h"
#include "simulator/wait_clock.h"
#include "util/flag.h"
#include "util/thread_annotations.h"

namespace varnmoor {

struct SimulatorOptions {
  double failure_rate = 0.0;  // clamped into [0, 1]
  double speed = 8.0;         // simulated seconds per real second; at least 0.1
  std::uint64_t seed = 20260827;
  // Multiplies the fixed per-call latencies (real seconds). Tests and
  // benchmarks of the engine alone may shrink them; the product keeps 1.0.
  double latency_scale = 1.0;
  // The clock of the timed waits and pauses; none means the machine's.
  std::shared_ptr<WaitClock> clock;
};

class SimulatedAWS : public Provider {
 public:
  explicit SimulatedAWS(Credentials credentials, SimulatorOptions options = {});

  std::string label() const override { return "Simulated AWS"; }
  bool is_simulated() const override { return true; }

  AccountInfo test_connection() override;
  std::vector<std::string> list_regions() override;
  std::vector<VpcInfo> list_vpcs() override;
  std::vector<SubnetInfo> list_subnets(const std::string& vpc_id) override;
  std::vector<SecurityGroupInfo> list_security_groups(const std::string& vpc_id) override;
  std::vector<KeyPairInfo> list_key_pairs() override;
  SecurityGroupInfo create_security_group(const std::string& name, const std::string& description,
                                          const std::string& vpc_id,
                                          const std::vector<SecurityGroupRule>& rules) override;
  std::map<std::string, std::string> create_key_pair(const std::string& name) override;

  void mgn_ensure_ready(const std::optional<TargetConfig>& target = std::nullopt) override;
  std::vector<Json> mgn_list_source_servers() override;
  void mgn_start_replication(SourceServer& server) override;
  Json mgn_wait_for_agent(SourceServer& server, const ProgressCallback& on_progress = {},
                          double timeout = AGENT_TIMEOUT_S) override;
  void mgn_wait_for_replication(SourceServer& server, const ProgressCallback& on_progress = {},
                                double timeout = REPLICATION_TIMEOUT_S) override;
  std::string mgn_start_test(SourceServer& server) override;
  std::string mgn_start_cutover(SourceServer& server) override;
  std::optional<LaunchStarted> mgn_last_launch(const SourceServer& server, bool cutover) override;
  // Kept per source server (simulated_launch_settings.cpp); its launches use
  // the planned type, subnet and groups.
  MgnLaunchApplied mgn_apply_launch_settings(SourceServer& server, const MgnLaunchPlan& plan) override;
  void mgn_finalize_cutover(SourceServer& server) override;
  void mgn_terminate_targets(SourceServer& server) override;
  std::string mgn_life_cycle_state(const SourceServer& server) override;
  void mgn_change_life_cycle(SourceServer& server, MgnReadiness state) override;
  void mgn_mark_archived(SourceServer& server) override;
  JobInfo mgn_describe_job(const std::string& job_id) override;
  JobInfo mgn_wait_for_job(const std::string& job_id, const ProgressCallback& on_progress = {},
                           double timeout = JOB_TIMEOUT_S) override;

  std::string vmie_object_key(const SourceServer& server) const override;
  std::string vmie_upload_image(const SourceServer& server, const std::string& bucket,
                                const ProgressCallback& on_progress = {},
                                const ImageUploadOptions& options = {}) override;
  std::string vmie_import_image(const SourceServer& server, const std::string& bucket, const std::string& s3_key,
                                const std::string& role = {}, const std::string& client_token = {}) override;
  ImportTaskInfo vmie_wait_for_import(const std::string& task_id, const ProgressCallback& on_progress = {},
                                      double timeout = IMPORT_TIMEOUT_S) override;

  std::string start_instance(const SourceServer& server, const std::string& ami_id, const std::string& instance_type,
                             const TargetConfig& target, const std::string& client_token) override;
  InstanceInfo wait_for_instance(const std::string& instance_id, const ProgressCallback& on_progress = {}) override;
  InstanceInfo describe_instance(const std::string& instance_id) override;
  void terminate_instance(const std::string& instance_id) override;

  // Status checks pass after a simulated boot, or (under failure injection)
  // the instance check stays impaired; every port answers, with no
  // connection made (simulated_checks.cpp).
  InstanceStatus wait_for_status_checks(const std::string& instance_id, const ProgressCallback& on_progress = {},
                                        double timeout = CHECK_TIMEOUT_S) override;
  std::shared_ptr<PortProbe> port_probe() override;

  // MGN: the source server in the life-cycle state the record's step implies,
  // the test and cutover jobs it names (STARTED when the run stopped waiting on
  // one) and the target instances. VM Import/Export: the uploaded image once
  // the upload is done, the import task and the instance. Rebuild: the
  // instance. Whatever this account already holds for the server stays as it is.
  void take_recorded_state(SourceServer& server, const TargetConfig& target) override;

  // Made-up temporary keys of the simulated account (simulated_agent_keys.cpp).
  Credentials agent_installation_keys(const std::string& role_arn) override;

  void close() override { stop_.set(); }
  void request_stop() override { stop_.set(); }
  void resume() override { stop_.clear(); }

  // Observers for tests and diagnostics; each returns a copy taken under the lock.
  double speed() const { return speed_; }
  double failure_rate() const { return failure_rate_; }
  // One entry per served call: "HH:MM:SS <entry>".
  std::vector<std::string> api_calls() const;
  // The MGN source-server record or job record, null when unknown.
  Json source_record(const std::string& source_server_id) const;
  Json job_record(const std::string& job_id) const;
  // Size in bytes of a stored S3 object, -1 when absent.
  long long object_size(const std::string& bucket, const std::string& key) const;
  bool mgn_initialized() const;
  // How many instances and import tasks the account holds (each created once
  // however often its request was resent with the same client token).
  std::size_t instance_count() const;
  std::size_t import_task_count() const;
  // An instance's {"InstanceType", "SubnetId", "SecurityGroupIds"}; null when unknown.
  Json instance_record(const std::string& instance_id) const;

 private:
  struct ImportTask {
    std::string task_id;
    std::string status = "active";
    std::string progress = "0";
    std::string status_message = "validating";
    std::string image_id;
    std::string snapshot_id;
    std::string ami;
    long long size = 0;
  };
  struct Instance {
    std::string instance_id;
    std::string state;
    std::string instance_type;
    std::string private_ip;
    std::string public_ip;
    std::string image_id;
    std::string subnet_id;
    std::vector<std::string> security_group_ids;
  };
  // The launch settings of one source server, as its launch template's default version holds them.
  struct LaunchSettings {
    std::string client_token;
    long long version = 0;
    std::string instance_type;
    LaunchNetwork network;
  };
  // Called on every tick of a timed wait with the step label and the percent.
  using Tick = std::function<void(const std::string& step_label, double percent)>;

  void journal(const std::string& entry);
  // The fixed latency of a call: a plain pause, not scaled by speed, not cut short by a stop.
  void pause(double seconds) const;
  // A new id never handed out by this account, made for the server with uid `owner` (none: the account's own).
  std::string next_id(const std::string& prefix, const std::string& owner = {});
  struct IdClaim {
    std::string id;
    bool fresh = true;  // the account holds nothing under it yet
  };
  // A recorded id of the server with uid `owner`. Taken as it is when this
  // account never handed it out; kept, not fresh, when it names the owner's
  // own resource here already; replaced by a new id when it names another's
  // (ids start again in every account, so two earlier accounts may have given
  // two servers the same one). An empty one gets a new id.
  IdClaim claim_id(const std::string& recorded, const std::string& prefix, const std::string& owner);
  void require_creds() const;
  void maybe_fail(const std::string& what, const std::string& message);
  void timed_wait(double simulated_seconds, const Tick& tick, const std::vector<std::string>& steps = {});
  // The tick that only forwards to the caller's callback, or none without one.
  static Tick forward_to(const ProgressCallback& on_progress);
  double random_unit();
  int random_between(int low, int high);

  // A test or cutover launch: which source states allow it and what it changes.
  struct LaunchKind {
    std::string journal_entry;
    std::vector<std::string> accepted_states;
    std::string refusal;  // message template with {host} and {state}
    std::string state_after;
    std::string record_key;  // "lastTest" or "lastCutover"
  };
  std::string start_launch_job(SourceServer& server, const LaunchKind& kind);

  // The parts of take_recorded_state, under the lock.
  void take_mgn_state(SourceServer& server, ServerState step) REQUIRES(lock_);
  void take_image_state(SourceServer& server, ServerState step, const std::string& bucket) REQUIRES(lock_);
  // Instances under the server's recorded target ids (the first with the
  // recorded addresses) and the RunInstances token's answer; returns the ids.
  std::vector<std::string> take_target_instances(SourceServer& server, const std::string& state,
                                                 const std::string& image_id, bool token_names_it)
      REQUIRES(lock_);

  Json& source_for(SourceServer& server);
  Json build_source_record(const std::string& source_server_id, const SourceServer& server) const;
  Json& create_job(const std::string& kind, SourceServer& server);
  // A new job record: PENDING, one participating source server, no instances.
  Json job_record(const std::string& kind, const std::string& job_id, const std::string& source_server_id) const;
  Json& job_or_throw(const std::string& job_id);
  JobInfo job_info(const Json& job) const;
  std::string ami_for(const SourceServer& server) const;
  InstanceInfo instance_info(const Instance& instance) const;
  // Bytes of the object an image upload of the server stores.
  static long long image_size(const SourceServer& server);

  const Credentials credentials_;
  const double failure_rate_;
  const double speed_;
  const double latency_scale_;
  const std::shared_ptr<WaitClock> clock_;

  // Recursive because the helpers that hand out ids or reach a table take it
  // themselves and are also called with it held: next_id inside
  // create_security_group, create_key_pair, vmie_import_image, start_instance,
  // mgn_wait_for_job, source_for, create_job and claim_id (itself inside
  // take_recorded_state); source_for inside mgn_wait_for_agent,
  // mgn_start_replication, start_launch_job, create_job, mgn_finalize_cutover
  // and mgn_terminate_targets; create_job inside start_launch_job; job_or_throw
  // inside mgn_describe_job and mgn_wait_for_job; random_between inside
  // start_instance and mgn_wait_for_job. source_for, create_job and
  // job_or_throw return a reference into a table: their callers hold the lock
  // for as long as they use it.
  mutable RecursiveMutex lock_;
  std::mt19937_64 rng_ GUARDED_BY(lock_);
  std::uint64_t counter_ GUARDED_BY(lock_) = 1;
  // Every id handed out or taken from a record -> the uid of the server it was
  // made for (empty for the account's own: templates, groups, key pairs).
  std::unordered_map<std::string, std::string> owner_of_id_ GUARDED_BY(lock_);
  std::vector<std::string> api_calls_ GUARDED_BY(lock_);
  std::unordered_map<std::string, Json> sources_ GUARDED_BY(lock_);
  std::vector<std::string> source_order_ GUARDED_BY(lock_);
  std::unordered_map<std::string, Json> jobs_ GUARDED_BY(lock_);
  std::unordered_map<std::string, ImportTask> imports_ GUARDED_BY(lock_);
  std::unordered_map<std::string, Instance> instances_ GUARDED_BY(lock_);
  // Client token of a creating request -> the id it created, as EC2 keeps them.
  std::unordered_map<std::string, std::string> import_tokens_ GUARDED_BY(lock_);
  std::unordered_map<std::string, std::string> launch_tokens_ GUARDED_BY(lock_);
  std::unordered_map<std::string, long long> objects_ GUARDED_BY(lock_);
  std::unordered_map<std::string, LaunchSettings> launch_settings_ GUARDED_BY(lock_);  // by source server id
  std::vector<VpcInfo> vpcs_ GUARDED_BY(lock_);
  std::map<std::string, std::vector<SubnetInfo>> subnets_ GUARDED_BY(lock_);
  std::map<std::string, std::vector<SecurityGroupInfo>> sgs_ GUARDED_BY(lock_);
  std::vector<KeyPairInfo> key_pairs_ GUARDED_BY(lock_);
  std::string replication_template_id_ GUARDED_BY(lock_);
  std::string launch_template_id_ GUARDED_BY(lock_);
  bool initialized_ GUARDED_BY(lock_) = false;
  Flag stop_;
};

}  // namespace varnmoor
