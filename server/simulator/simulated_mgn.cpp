// The MGN life cycle of the simulated account: source servers, replication,
// launch jobs, cutover and test-target termination, in the service's own shapes.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "simulator/seed_data.h"
#include "simulator/simulated_aws.h"
#include "util/clock.h"
#include "util/text.h"

namespace varnmoor {

using Lock = RecursiveMutexLock;

namespace {

// Plays a source server's MGN life by editing JSON records of servers and jobs. Waiting for the
// agent, starting replication and waiting for it bring a server to READY_FOR_TEST; a test or
// cutover launch checks the state, moves it on and opens a job, and waiting for that job creates
// the instance. source_for is the usual way to a record: it finds the server's own or registers a
// new one and writes its id into the server. The lock is dropped for pauses, waits and callbacks,
// so methods look their records up again afterwards.
constexpr double BYTES_PER_GIB = 1073741824.0;

// The order matters: mgn_wait_for_replication turns the percent into an index in this list and
// marks the steps before it as done.
const std::vector<std::string> REPLICATION_STEPS = {
    "CREATE_SECURITY_GROUP",          "LAUNCH_REPLICATION_SERVER", "BOOT_REPLICATION_SERVER",
    "AUTHENTICATE_WITH_SERVICE",      "DOWNLOAD_REPLICATION_SOFTWARE", "CREATE_STAGING_DISKS",
    "ATTACH_STAGING_DISKS",           "PAIR_REPLICATION_SERVER_WITH_AGENT", "CONNECT_AGENT_TO_REPLICATION_SERVER",
    "START_DATA_TRANSFER",
};
const std::vector<std::string> AGENT_STEPS = {"Agent download", "Agent install", "Agent authenticate",
                                              "Agent first contact"};
// Used twice by mgn_wait_for_job, as progress labels and as the events of the finished job's log,
// where JOB_END is added last.
const std::vector<std::string> JOB_PHASES = {"JOB_START",        "SNAPSHOT_START", "SNAPSHOT_END",
                                             "CONVERSION_START", "CONVERSION_END", "LAUNCH_START"};

std::string now_iso() { return utc_iso8601(now_epoch()); }

// Simulated seconds of the initial sync: 20 s plus 0.6 s per GB, at most 600 s.
double replication_seconds(const SourceServer& server) {
  const double total = server.total_disk_gb();
  // A total of 0 counts as 100 GB, which gives 20 + 60 = 80 simulated seconds, or 10 real ones at
  // a speed of 8. The 600 s limit is reached at about 967 GB.
  const double gigabytes = std::max(1.0, total == 0.0 ? 100.0 : total);
  return std::min(600.0, 20.0 + 0.6 * gigabytes);
}

// The bounds belong to the later state: 15 is already INITIAL_SYNC and 92 already CONTINUOUS.
const char* replication_state_at(double percent) {
  if (percent < 15) return "INITIATING";
  if (percent < 92) return "INITIAL_SYNC";
  return "CONTINUOUS";
}

// True when the source record was registered for this server: its
// userProvidedID is the host name and its address the server's (the uid).
bool registered_for(const Json& record, const SourceServer& server) {
  if (record.value("userProvidedID", std::string()) != server.hostname) return false;
  const Json& ips = record.at("sourceProperties").at("networkInterfaces").at(0).at("ips");
  // Mirrors build_source_record, which writes no address for a server without one and a single
  // address otherwise. A server that gains or changes its address therefore no longer matches its
  // old record.
  return server.ip_address.empty() ? ips.empty() : ips.size() == 1 && ips[0] == server.ip_address;
}

// The type a launch job starts: the service right-sizes to the source's
// recommended type, which the record took from the server's plan.
std::string launch_type_of(const Json* source) {
  // No source means that none of the job's participants has a record in this account.
  if (!source) return "m5.large";
  const auto& properties = source->at("sourceProperties");
  return properties.value("recommendedInstanceType", std::string("m5.large"));
}

}  // namespace

// Sets the starting point the other methods build on: PENDING_INSTALLATION, replication stopped
// and no launched instance. registered_for compares the host name and addresses written here, and
// launch_type_of reads the recommended type, so those fields must keep their places.
Json SimulatedAWS::build_source_record(const std::string& id, const SourceServer& server) const {
  Json disks = Json::array();
  for (const auto& disk : server.disks) {
    // The device path wins, then the disk's name, then /dev/sda, so each replicated disk has a
    // label.
    const std::string device = !disk.device.empty() ? disk.device : !disk.name.empty() ? disk.name : "/dev/sda";
    disks.push_back({{"deviceName", device}, {"bytes", static_cast<long long>(disk.size_gb * BYTES_PER_GIB)}});
  }
  // A server with no known disks gets one of 1 GiB, so that replication has something to report
  // progress on.
  if (disks.empty()) disks.push_back({{"deviceName", "/dev/sda1"}, {"bytes", 1073741824LL}});
  Json ips = Json::array();
  if (!server.ip_address.empty()) ips.push_back(server.ip_address);
  const std::string now = now_iso();
  return Json{
      {"sourceServerID", id},
      {"arn", fmt::format("arn:aws:mgn:{}:{}:sourceServer/{}", credentials_.region, sim::ACCOUNT_ID, id)},
      {"isArchived", false},
      {"tags", {{"Name", server.hostname}}},
      {"userProvidedID", server.hostname},
      {"replicationType", "AGENT_BASED"},
      {"lifeCycle", {{"state", "PENDING_INSTALLATION"}, {"addedToServiceDateTime", now}}},
      {"dataReplicationInfo", {{"dataReplicationState", "STOPPED"}, {"replicatedDisks", Json::array()}}},
      {"sourceProperties",
       {{"identificationHints", {{"hostname", server.hostname}, {"fqdn", server.hostname}}},
        {"cpus", Json::array({{{"cores", server.cpus}}})},
        {"ramBytes", static_cast<long long>(server.ram_gb * BYTES_PER_GIB)},
        {"os", {{"fullString", std::string(trim(server.os_name + " " + server.os_version, " "))}}},
        {"recommendedInstanceType", server.target_instance_type.empty() ? "m5.large" : server.target_instance_type},
        {"disks", std::move(disks)},
        {"networkInterfaces", Json::array({{{"ips", std::move(ips)}}})}}},
      {"launchedInstance", nullptr},
  };
}

Json& SimulatedAWS::source_for(SourceServer& server) {
  Lock lock(lock_);
  if (!server.run->mgn_source_server_id.empty()) {
    // Ids start again in every account, so an id kept from an earlier run may
    // name the record of another server here: reuse only this server's own.
    if (auto found = sources_.find(server.run->mgn_source_server_id);
        found != sources_.end() && registered_for(found->second, server)) {
      return found->second;
    }
  }
  // Reached when the server has no id, or when its id is unknown here or names another server's
  // record. The new id replaces the old one in the server's run, so later calls find this record.
  const std::string id = next_id("s-0sim", server.uid());
  auto& record = sources_[id] = build_source_record(id, server);
  // The record table has no order of its own; this list keeps the order of registration for
  // mgn_list_source_servers. An id listed here needs its record, because that method throws on a
  // missing one.
  source_order_.push_back(id);
  server.run.edit().mgn_source_server_id = id;
  return record;
}

void SimulatedAWS::mgn_ensure_ready(const std::optional<TargetConfig>& /*target*/) {
  journal("mgn.initialize_service");
  pause(0.25);
  bool need_replication_template = false;
  {
    Lock lock(lock_);
    initialized_ = true;
    // The need is noted under the lock and acted on after it is released, since creating a
    // template pauses. Once the ids are set, a later call only journals the initialization and
    // creates no template.
    need_replication_template = replication_template_id_.empty();
  }
  if (need_replication_template) {
    journal("mgn.create_replication_configuration_template");
    pause(0.35);
    const std::string id = next_id("rct-0sim");
    Lock lock(lock_);
    replication_template_id_ = id;
  }
  bool need_launch_template = false;
  {
    Lock lock(lock_);
    need_launch_template = launch_template_id_.empty();
  }
  if (need_launch_template) {
    journal("mgn.create_launch_configuration_template");
    pause(0.25);
    const std::string id = next_id("lct-0sim");
    Lock lock(lock_);
    launch_template_id_ = id;
  }
}

std::vector<Json> SimulatedAWS::mgn_list_source_servers() {
  journal("mgn.describe_source_servers");
  pause(0.12);
  Lock lock(lock_);
  std::vector<Json> records;
  records.reserve(source_order_.size());
  // Copies, so the caller can read them without the lock. Archived servers are included.
  for (const auto& id : source_order_) records.push_back(sources_.at(id));
  return records;
}

Json SimulatedAWS::mgn_wait_for_agent(SourceServer& server, const ProgressCallback& on_progress, double) {
  // Registers the server before the wait, so that a listing made meanwhile already shows it.
  source_for(server);
  journal("mgn.describe_source_servers (poll for agent)");
  timed_wait(60, forward_to(on_progress), AGENT_STEPS);
  // Fails after the wait, as an agent that ran but could not register; the life-cycle state is
  // then left as it was.
  maybe_fail("agent registration", "FAILED_TO_AUTHENTICATE_WITH_SERVICE");
  Lock lock(lock_);
  // Fetched again because the lock was free during the wait.
  Json& record = source_for(server);
  const std::string now = now_iso();
  record["lifeCycle"]["state"] = "NOT_READY";
  record["lifeCycle"]["firstByteDateTime"] = now;
  record["lifeCycle"]["lastSeenByServiceDateTime"] = now;
  return record;
}

void SimulatedAWS::mgn_start_replication(SourceServer& server) {
  require_creds();
  const std::string id = source_for(server)["sourceServerID"];
  journal("mgn.start_replication(" + id + ")");
  pause(0.2);
  Json steps = Json::array();
  // The steps all begin as NOT_STARTED; mgn_wait_for_replication moves them on as the percent
  // grows.
  for (const auto& name : REPLICATION_STEPS) steps.push_back({{"name", name}, {"status", "NOT_STARTED"}});
  Lock lock(lock_);
  Json& record = source_for(server);
  record["lifeCycle"]["state"] = "DISCOVERED";
  auto& replication = record["dataReplicationInfo"];
  replication["dataReplicationState"] = "STOPPED";
  replication["dataReplicationInitiation"] = {{"startDateTime", now_iso()}, {"steps", std::move(steps)}};
}

void SimulatedAWS::mgn_wait_for_replication(SourceServer& server, const ProgressCallback& on_progress, double) {
  const std::string id = source_for(server)["sourceServerID"];
  journal("mgn.describe_source_servers (poll replication)");
  const double duration = replication_seconds(server);
  // Placed before the wait, so an injected failure costs no simulated sync time and leaves the
  // record unchanged.
  maybe_fail("initial sync", "FAILED_TO_START_DATA_TRANSFER");
  auto tick = [&](const std::string&, double percent) {
    const char* state = replication_state_at(percent);
    {
      Lock lock(lock_);
      Json& record = sources_.at(id);
      auto& replication = record["dataReplicationInfo"];
      replication["dataReplicationState"] = state;
      // The steps exist only after mgn_start_replication. Without them the wait still reports
      // disks and state.
      if (auto initiation = replication.find("dataReplicationInitiation"); initiation != replication.end()) {
        auto& steps = (*initiation)["steps"];
        // With ten steps, 35 percent gives 3: steps 0 to 2 have succeeded, step 3 is in progress
        // and the rest have not started. At 100 percent the index is 10, past the end, so the
        // whole list has succeeded.
        const auto current = static_cast<std::size_t>(std::floor(percent / 100.0 * static_cast<double>(steps.size())));
        for (std::size_t i = 0; i < steps.size(); ++i) {
          steps[i]["status"] = i < current ? "SUCCEEDED" : i == current ? "IN_PROGRESS" : "NOT_STARTED";
        }
      }
      Json disks = Json::array();
      for (const auto& disk : record["sourceProperties"]["disks"]) {
        const long long bytes = disk.value("bytes", 0LL);
        disks.push_back({{"deviceName", disk.value("deviceName", "/dev/sda1")},
                         {"totalStorageBytes", bytes},
                         {"replicatedStorageBytes", static_cast<long long>(static_cast<double>(bytes) * percent / 100.0)},
                         {"backloggedStorageBytes", 0},
                         {"rescannedStorageBytes", 0}});
      }
      replication["replicatedDisks"] = std::move(disks);
    }
    // Outside the lock scope, because the callback belongs to the caller and may be slow or call
    // the account again.
    if (on_progress) on_progress(state, percent);
  };
  timed_wait(duration, tick);
  Lock lock(lock_);
  Json& record = sources_.at(id);
  record["dataReplicationInfo"]["dataReplicationState"] = "CONTINUOUS";
  // Set only once the whole wait has passed. This is the state from which both a test and a
  // cutover launch are accepted.
  record["lifeCycle"]["state"] = "READY_FOR_TEST";
  // Whole minutes, rounded down but at least 1: 80 s gives 00:01:00 and the longest sync, 600 s,
  // gives 00:10:00. That limit also keeps the minutes within two digits.
  record["lifeCycle"]["elapsedReplicationDuration"] =
      fmt::format("00:{:02d}:00", std::max(1, static_cast<int>(duration / 60.0)));
}

Json SimulatedAWS::job_record(const std::string& kind, const std::string& job_id,
                              const std::string& source_server_id) const {
  return Json{
      {"jobID", job_id},
      {"type", kind},
      {"status", "PENDING"},
      {"initiatedBy", "USER"},
      {"creationDateTime", now_iso()},
      {"endDateTime", ""},
      {"participatingServers",
       Json::array({{{"sourceServerID", source_server_id}, {"launchStatus", "PENDING"}, {"jobLog", Json::array()}}})},
      {"instances", Json::array()},
      {"message", ""},
  };
}

Json& SimulatedAWS::create_job(const std::string& kind, SourceServer& server) {
  Lock lock(lock_);
  const std::string source_id = source_for(server)["sourceServerID"];
  // The job id is made for the server's uid, which is how mgn_wait_for_job later finds the owner
  // for the new instance's id.
  const std::string id = next_id("j-0sim", server.uid());
  return jobs_[id] = job_record(kind, id, source_id);
}

std::string SimulatedAWS::start_launch_job(SourceServer& server, const LaunchKind& kind) {
  require_creds();
  {
    Lock lock(lock_);
    const std::string state = source_for(server)["lifeCycle"]["state"];
    // Checked before the journal entry and the pause, so a refused launch opens no job and changes
    // no state.
    if (std::find(kind.accepted_states.begin(), kind.accepted_states.end(), state) == kind.accepted_states.end()) {
      // The template comes from the launch kind at run time, so fmt cannot check it while
      // compiling. It may use only the names host and state; any other makes the formatting throw.
      throw AWSError(fmt::format(fmt::runtime(kind.refusal), fmt::arg("host", server.hostname), fmt::arg("state", state)),
                     "ValidationException");
    }
  }
  journal(kind.journal_entry);
  pause(0.2);
  Lock lock(lock_);
  // Job, state and launch entry change in one lock section, so no other thread sees the new job
  // while the server is still in its old state.
  const Json& job = create_job("LAUNCH", server);
  Json& life_cycle = source_for(server)["lifeCycle"];
  life_cycle["state"] = kind.state_after;
  // mgn_last_launch reads this back. The whole entry is replaced, so a new cutover also drops the
  // finalization time of the one before.
  life_cycle[kind.record_key] = {{"initiated", {{"jobID", job["jobID"]}, {"apiCallDateTime", job["creationDateTime"]}}}};
  return job["jobID"];
}

std::string SimulatedAWS::mgn_start_test(SourceServer& server) {
  // NOT_READY, the state mgn_wait_for_agent leaves, is accepted too. TESTING is not, so a server
  // under test must change state before it is tested again.
  static const LaunchKind TEST_LAUNCH{"mgn.start_test", {"READY_FOR_TEST", "READY_FOR_CUTOVER", "NOT_READY"},
                                "{host}: source server is in state {state} and cannot be tested", "TESTING",
                                "lastTest"};
  return start_launch_job(server, TEST_LAUNCH);
}

std::string SimulatedAWS::mgn_start_cutover(SourceServer& server) {
  // READY_FOR_TEST lets a cutover follow replication without a test, and CUTOVER lets a finalized
  // server be cut over again.
  static const LaunchKind CUTOVER_LAUNCH{"mgn.start_cutover", {"READY_FOR_CUTOVER", "CUTOVER", "READY_FOR_TEST"},
                                   "{host}: source server must be READY_FOR_CUTOVER, currently {state}",
                                   "CUTTING_OVER", "lastCutover"};
  return start_launch_job(server, CUTOVER_LAUNCH);
}

std::optional<LaunchStarted> SimulatedAWS::mgn_last_launch(const SourceServer& server, bool cutover) {
  journal(cutover ? "mgn.last_cutover" : "mgn.last_test");
  Lock lock(lock_);
  const Json* record = nullptr;
  // Looks the record up directly instead of through source_for, which would register a missing
  // server and change its id; asking about a launch must change neither.
  if (auto found = sources_.find(server.run->mgn_source_server_id);
      found != sources_.end() && registered_for(found->second, server)) {
    record = &found->second;
  }
  if (!record) return std::nullopt;
  // Each step falls back to an empty object, so a server never launched this way ends with an
  // empty job id, not an exception. The reference keeps the last returned copy alive.
  const Json& initiated =
      record->value("lifeCycle", Json::object()).value(cutover ? "lastCutover" : "lastTest", Json::object()).value(
          "initiated", Json::object());
  const std::string job_id = initiated.value("jobID", "");
  if (job_id.empty()) return std::nullopt;
  return LaunchStarted{job_id, parse_utc_iso8601(initiated.value("apiCallDateTime", ""))};
}

void SimulatedAWS::mgn_finalize_cutover(SourceServer& server) {
  const std::string id = source_for(server)["sourceServerID"];
  journal("mgn.finalize_cutover(" + id + ")");
  pause(0.3);
  Lock lock(lock_);
  Json& life_cycle = source_for(server)["lifeCycle"];
  // From here on mgn_terminate_targets refuses the server, until its state changes again.
  life_cycle["state"] = "CUTOVER";
  // A cutover that was never started has nothing to mark; the finalisation time
  // is still recorded so the record shows when it was asked for.
  life_cycle["lastCutover"]["finalized"] = {{"apiCallDateTime", now_iso()}};
}

void SimulatedAWS::mgn_terminate_targets(SourceServer& server) {
  {
    // As MGN: a server testing or cutting over must first be marked ready for
    // its next step.
    Lock lock(lock_);
    const std::string state = source_for(server)["lifeCycle"]["state"];
    if (state == "TESTING" || state == "CUTTING_OVER" || state == "CUTOVER") {
      throw AWSError(fmt::format("{}: cannot terminate the target instances of a source server in state {}",
                                 server.hostname, state),
                     "ConflictException");
    }
  }
  journal("mgn.terminate_target_instances");
  pause(0.25);
  Lock lock(lock_);
  Json& record = source_for(server);
  const Json& launched = record["launchedInstance"];
  // The field is null until a launch job completes, and value() throws on anything but an object.
  if (launched.is_object()) {
    if (auto found = instances_.find(launched.value("ec2InstanceID", "")); found != instances_.end()) {
      found->second.state = "terminated";
    }
  }
  // Must follow the lookup above: launched refers to this very field, so clearing it earlier would
  // lose the instance id.
  record["launchedInstance"] = nullptr;
  // The record names only the latest launch, while the server's own list may hold further
  // instances. Ids this account does not know are skipped.
  for (const auto& instance_id : server.run->target_instance_ids) {
    if (auto found = instances_.find(instance_id); found != instances_.end()) found->second.state = "terminated";
  }
  // Emptied so that the server no longer names terminated instances as its targets.
  server.run.edit().target_instance_ids.clear();
}

Json& SimulatedAWS::job_or_throw(const std::string& job_id) {
  Lock lock(lock_);
  const auto found = jobs_.find(job_id);
  if (found == jobs_.end()) throw AWSError("Job " + job_id + " not found", "ResourceNotFoundException");
  return found->second;
}

JobInfo SimulatedAWS::job_info(const Json& job) const {
  JobInfo info{.job_id = job["jobID"], .kind = job["type"], .status = job["status"]};
  for (const auto& participant : job["participatingServers"]) info.servers.push_back(participant["sourceServerID"]);
  info.created = job["creationDateTime"];
  info.message = job["message"];
  for (const auto& instance : job["instances"]) info.instances.push_back(instance);
  return info;
}

JobInfo SimulatedAWS::mgn_describe_job(const std::string& job_id) {
  journal("mgn.describe_jobs(" + job_id + ")");
  Lock lock(lock_);
  // job_info copies the fields while the lock is held, so the result stays valid after later
  // changes to the job.
  return job_info(job_or_throw(job_id));
}

JobInfo SimulatedAWS::mgn_wait_for_job(const std::string& job_id, const ProgressCallback& on_progress, double) {
  {
    Lock lock(lock_);
    // Called only for its exception: an unknown job is refused before anything is journaled.
    job_or_throw(job_id);
  }
  journal("mgn.describe_jobs(" + job_id + ") poll");
  {
    Lock lock(lock_);
    Json& job = job_or_throw(job_id);
    job["status"] = "STARTED";
    for (auto& participant : job["participatingServers"]) participant["launchStatus"] = "IN_PROGRESS";
  }
  // An injected failure leaves the job STARTED with no instance, and the server keeps the state
  // the launch gave it.
  maybe_fail("launch job", "LAUNCH_FAILED: insufficient instance capacity in the chosen subnet");
  timed_wait(150, forward_to(on_progress), JOB_PHASES);
  {
    Lock lock(lock_);
    Json& job = job_or_throw(job_id);
    const Json* first_source = nullptr;
    // Takes the first participant that has a record here; its recommended type and launch settings
    // shape the instance.
    for (const auto& participant : job["participatingServers"]) {
      if (auto source = sources_.find(participant["sourceServerID"]); source != sources_.end()) {
        first_source = &source->second;
        break;
      }
    }
    const auto owner = owner_of_id_.find(job_id);
    // The instance is made for the same server as the job, so the id table can later tell whose
    // resource it is. A job id without an owner entry gives an empty owner.
    const std::string instance_id = next_id("i-0sim", owner == owner_of_id_.end() ? std::string() : owner->second);
    // The defaults without launch settings: a stopped instance of the recommended type with a
    // private address only, and no subnet or groups.
    Instance launched{instance_id, "stopped", launch_type_of(first_source),
                      fmt::format("10.0.1.{}", random_between(20, 240)), "", sim::AMI_LINUX};
    // The launch template's default version decides, as MGN launches with it.
    if (first_source) {
      if (auto settings = launch_settings_.find(first_source->value("sourceServerID", "")); settings != launch_settings_.end()) {
        // An empty planned type keeps the source's recommended one, while subnet and groups are
        // taken over as they are.
        if (!settings->second.instance_type.empty()) launched.instance_type = settings->second.instance_type;
        launched.subnet_id = settings->second.network.subnet_id;
        launched.security_group_ids = settings->second.network.security_group_ids;
        launched.state = "running";  // launch disposition STARTED
      }
    }
    // Read before the move below, after which launched no longer holds a usable state.
    const bool started = launched.state == "running";
    instances_[instance_id] = std::move(launched);
    const std::string now = now_iso();
    job["status"] = "COMPLETED";
    job["endDateTime"] = now;
    job["instances"] = Json::array({instance_id});
    job["message"] = started ? "Target instance launched and started" : "Target instance launched and stopped";
    for (auto& participant : job["participatingServers"]) {
      participant["launchStatus"] = "LAUNCHED";
      Json log = Json::array();
      // The log is written in one go at the end, so its events all carry the completion time.
      for (const auto& phase : JOB_PHASES) log.push_back({{"event", phase}, {"logDateTime", now}});
      log.push_back({{"event", "JOB_END"}, {"logDateTime", now}});
      participant["jobLog"] = std::move(log);
      if (auto source = sources_.find(participant["sourceServerID"]); source != sources_.end()) {
        // Replaces what an earlier launch left here. mgn_terminate_targets finds the instance
        // through this field.
        source->second["launchedInstance"] = {
            {"ec2InstanceID", instance_id}, {"jobID", job_id}, {"firstBoot", {{"rawError", ""}}}};
      }
    }
  }
  // Runs after the lock scope and adds a describe entry of its own to the journal.
  return mgn_describe_job(job_id);
}

}  // namespace varnmoor
