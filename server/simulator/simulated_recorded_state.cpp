// A resumed server's record taken into the simulated account.
//
// Every run builds a fresh simulated account, so the account an interrupted run
// worked on ended with its process. The resumed steps expect what that account
// held: a source server ready for its next step, the launch job the run was
// waiting on, the import task, the uploaded image, the instances. They are made
// here from the record, under its ids, in the state the record's step implies.
#include <fmt/format.h>

#include <algorithm>

#include "simulator/seed_data.h"
#include "simulator/simulated_aws.h"
#include "util/clock.h"

namespace varnmoor {

using Lock = RecursiveMutexLock;

namespace {

// True when the server reached `state` in its latest attempt: since the last
// time a run started it afresh (its last VALIDATED).
bool reached_in_attempt(const SourceServer& server, ServerState state) {
  const Json& history = server.run->history;
  if (!history.is_array()) return false;
  const std::string wanted = to_string(state);
  const std::string attempt_start = to_string(ServerState::VALIDATED);
  for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
    if (!entry->is_object()) continue;
    const auto reached = entry->find("state");
    if (reached == entry->end() || !reached->is_string()) continue;
    if (*reached == wanted) return true;
    if (*reached == attempt_start) return false;
  }
  return false;
}

// The launch jobs a record names, placed by the step it stopped in: which one
// was the test and which the cutover, and whether the run stopped waiting on it.
struct RecordedLaunches {
  std::string test_job;
  std::string cutover_job;
  bool test_running = false;
  bool cutover_running = false;
};

RecordedLaunches launches_of(const SourceServer& server, ServerState step) {
  const auto& ids = server.run->mgn_job_ids;
  RecordedLaunches placed;
  if (ids.empty()) return placed;
  const std::string& last = ids.back();
  const std::string before_last = ids.size() >= 2 ? ids[ids.size() - 2] : std::string();
  const bool tested = reached_in_attempt(server, ServerState::TEST_PASSED);
  switch (step) {
    case ServerState::TESTING:
      placed.test_job = last;
      placed.test_running = true;
      break;
    case ServerState::TEST_PASSED:
    case ServerState::TARGET_TERMINATED: placed.test_job = last; break;
    case ServerState::CUTTING_OVER:
      // A passed test's job is on record, so a lone id after a test is the
      // test's: the cutover request's answer never reached the record.
      if (tested && ids.size() == 1) {
        placed.test_job = last;
        break;
      }
      placed.cutover_job = last;
      placed.cutover_running = true;
      if (tested) placed.test_job = before_last;
      break;
    case ServerState::CUTOVER_FINALIZING:
    case ServerState::COMPLETED:
      placed.cutover_job = last;
      if (tested) placed.test_job = before_last;
      break;
    default: break;
  }
  return placed;
}

// The life-cycle state MGN shows for a source server whose record stopped in `step`.
const char* life_cycle_state_at(ServerState step, const RecordedLaunches& launches) {
  switch (step) {
    case ServerState::AGENT_READY: return "NOT_READY";
    case ServerState::REPLICATING: return "DISCOVERED";
    case ServerState::REPLICATION_READY:
    case ServerState::TEST_FAILED: return "READY_FOR_TEST";
    case ServerState::TESTING: return launches.test_running ? "TESTING" : "READY_FOR_TEST";
    // A finished launch leaves the server testing or cutting over until it is
    // marked ready for its next step.
    case ServerState::TEST_PASSED: return "TESTING";
    case ServerState::CUTOVER_FINALIZING: return "CUTTING_OVER";
    case ServerState::TARGET_TERMINATED: return "READY_FOR_CUTOVER";
    case ServerState::CUTTING_OVER: return launches.cutover_running ? "CUTTING_OVER" : "READY_FOR_CUTOVER";
    case ServerState::COMPLETED: return "CUTOVER";
    default: return "PENDING_INSTALLATION";
  }
}

// Replaces `from` by `to` in the ids, when the account had to give a new id.
void rename_id(std::vector<std::string>& ids, const std::string& from, const std::string& to) {
  if (from == to) return;
  std::replace(ids.begin(), ids.end(), from, to);
}

bool between(ServerState step, ServerState first, ServerState last) { return step >= first && step <= last; }

}  // namespace

void SimulatedAWS::take_recorded_state(SourceServer& server, const TargetConfig& target) {
  const ServerState step = resume_state(server);
  Lock lock(lock_);
  switch (server.method) {
    case MigrationMethod::MGN: take_mgn_state(server, step); break;
    case MigrationMethod::VMIE: take_image_state(server, step, target.import_bucket); break;
    default:
      if (between(step, ServerState::CUTTING_OVER, ServerState::COMPLETED)) {
        take_target_instances(server, "running", server.run->ami_id.empty() ? ami_for(server) : server.run->ami_id,
                              /*token_names_it=*/true);
      }
      break;
  }
}

void SimulatedAWS::take_mgn_state(SourceServer& server, ServerState step) {
  // Before the agent registered, the first MGN call registers the server.
  if (server.run->mgn_source_server_id.empty() && step <= ServerState::AGENT_INSTALLING) return;
  const std::string uid = server.uid();
  const IdClaim source = claim_id(server.run->mgn_source_server_id, "s-0sim", uid);
  if (source.id != server.run->mgn_source_server_id) server.run.edit().mgn_source_server_id = source.id;
  if (!source.fresh) return;  // this account holds the server's MGN state already

  Json record = build_source_record(source.id, server);
  const RecordedLaunches launches = launches_of(server, step);
  Json& life_cycle = record["lifeCycle"];
  life_cycle["state"] = life_cycle_state_at(step, launches);
  const std::string now = utc_iso8601(now_epoch());
  if (step >= ServerState::AGENT_READY) {
    life_cycle["firstByteDateTime"] = now;
    life_cycle["lastSeenByServiceDateTime"] = now;
  }
  if (step >= ServerState::REPLICATION_READY) {
    auto& replication = record["dataReplicationInfo"];
    replication["dataReplicationState"] = "CONTINUOUS";
    Json disks = Json::array();
    for (const auto& disk : record["sourceProperties"]["disks"]) {
      const long long bytes = disk.value("bytes", 0LL);
      disks.push_back({{"deviceName", disk.value("deviceName", "/dev/sda1")},
                       {"totalStorageBytes", bytes},
                       {"replicatedStorageBytes", bytes},
                       {"backloggedStorageBytes", 0},
                       {"rescannedStorageBytes", 0}});
    }
    replication["replicatedDisks"] = std::move(disks);
  }

  // The targets on record were launched by the latest job that completed.
  const bool cutover_done = !launches.cutover_job.empty() && !launches.cutover_running;
  const bool test_done = !launches.test_job.empty() && !launches.test_running;
  std::vector<std::string> targets;
  if (cutover_done || (test_done && step != ServerState::TARGET_TERMINATED)) {
    targets = take_target_instances(server, "stopped", sim::AMI_LINUX, /*token_names_it=*/false);
  }
  const std::string& targets_job = cutover_done ? launches.cutover_job : launches.test_job;

  auto take_job = [&](const std::string& recorded, bool running, const char* life_cycle_key) REQUIRES(lock_) {
    if (recorded.empty()) return;
    const IdClaim job = claim_id(recorded, "j-0sim", uid);
    rename_id(server.run.edit().mgn_job_ids, recorded, job.id);
    life_cycle[life_cycle_key] = {{"initiated", {{"jobID", job.id}, {"apiCallDateTime", now}}}};
    if (!job.fresh) return;
    Json& taken = jobs_[job.id] = job_record("LAUNCH", job.id, source.id);
    taken["status"] = running ? "STARTED" : "COMPLETED";
    for (auto& participant : taken["participatingServers"]) {
      participant["launchStatus"] = running ? "IN_PROGRESS" : "LAUNCHED";
    }
    if (running) return;
    taken["endDateTime"] = now;
    taken["message"] = "Target instance launched and stopped";
    if (recorded == targets_job && !targets.empty()) {
      taken["instances"] = targets;
      record["launchedInstance"] = {{"ec2InstanceID", targets.front()}, {"jobID", job.id}, {"firstBoot", {{"rawError", ""}}}};
    }
  };
  take_job(launches.test_job, launches.test_running, "lastTest");
  take_job(launches.cutover_job, launches.cutover_running, "lastCutover");
  if (step == ServerState::COMPLETED) life_cycle["lastCutover"]["finalized"] = {{"apiCallDateTime", now}};

  sources_[source.id] = std::move(record);
  source_order_.push_back(source.id);
}

void SimulatedAWS::take_image_state(SourceServer& server, ServerState step, const std::string& bucket) {
  // Past its upload step, the server's image is in the bucket; a resumed
  // upload sends it again (a simulated upload keeps no parts).
  const bool past_upload = between(step, ServerState::TESTING, ServerState::COMPLETED);
  if (past_upload && !bucket.empty()) objects_.try_emplace(bucket + "/" + vmie_object_key(server), image_size(server));

  const std::string& recorded_task = server.run->import_task_id;
  if (past_upload && !recorded_task.empty()) {
    const IdClaim task = claim_id(recorded_task, "import-ami-0sim", server.uid());
    if (task.id != recorded_task) server.run.edit().import_task_id = task.id;
    if (task.fresh) {
      ImportTask& taken = imports_[task.id];
      taken.task_id = task.id;
      taken.snapshot_id = next_id("snap-0sim", server.uid());
      taken.ami = !server.run->ami_id.empty() ? server.run->ami_id
                  : server.is_windows()       ? sim::AMI_WINDOWS
                                              : sim::AMI_LINUX;
      taken.size = image_size(server);
      if (step > ServerState::TESTING) {
        taken.status = "completed";
        taken.progress = "100";
        taken.status_message = "completed";
        taken.image_id = taken.ami;
      }
      if (auto token = server.run->client_tokens.find("ImportImage"); token != server.run->client_tokens.end()) {
        import_tokens_.try_emplace(token->second, task.id);
      }
    }
  }

  if (between(step, ServerState::CUTTING_OVER, ServerState::COMPLETED)) {
    take_target_instances(server, "running", server.run->ami_id.empty() ? ami_for(server) : server.run->ami_id,
                          /*token_names_it=*/true);
  }
}

std::vector<std::string> SimulatedAWS::take_target_instances(SourceServer& server, const std::string& state,
                                                             const std::string& image_id, bool token_names_it) {
  const std::vector<std::string> recorded = server.run->target_instance_ids;
  std::vector<std::string> taken;
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    const IdClaim instance = claim_id(recorded[i], "i-0sim", server.uid());
    taken.push_back(instance.id);
    if (!instance.fresh) continue;
    // The record keeps the addresses of its first target only.
    instances_[instance.id] = Instance{instance.id,
                                       state,
                                       server.target_instance_type,
                                       i == 0 ? server.run->target_private_ip
                                              : fmt::format("10.0.1.{}", random_between(20, 240)),
                                       i == 0 ? server.run->target_public_ip : std::string(),
                                       image_id};
    if (i == 0 && token_names_it) {
      if (auto token = server.run->client_tokens.find("RunInstances"); token != server.run->client_tokens.end()) {
        launch_tokens_.try_emplace(token->second, instance.id);
      }
    }
  }
  if (taken != recorded) server.run.edit().target_instance_ids = taken;
  return taken;
}

}  // namespace varnmoor
