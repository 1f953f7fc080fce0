// The three migration flows a worker runs: MGN agent replication, VM
// Import/Export of a disk image, and a rebuild as a new EC2 instance.
//
// Each is a fixed sequence of state changes, provider calls, log lines and
// cancellation points. Errors propagate unchanged to run_server, which ends the
// server as CANCELLED or FAILED; nothing is cleaned up here (the backend
// aborts an image upload that failed).
//
// A resumed server picks up at the state its record shows: the steps before it
// are done, and the step it stopped in adopts what the current attempt
// already made (the job, import task or instance its record or the account
// names; never an earlier attempt's) before it would create anything. Every
// creating request is preceded by make_durable, and every id it answers with
// is recorded at once.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "models/run_attempt.h"
#include "orchestrator/orchestrator.h"
#include "util/clock.h"

namespace varnmoor {

namespace {

// Records the one instance a server was migrated to: its id, addresses and type.
void record_target(SourceServer& server, const InstanceInfo& instance) {
  RunRecord& ran = server.run.edit();
  ran.target_instance_ids = {instance.instance_id};
  ran.target_private_ip = instance.private_ip;
  ran.target_public_ip = instance.public_ip;
  server.target_instance_type = instance.instance_type;
}

// Records the instances a launch job started: their ids, and the addresses
// (and, for a test launch, the type) of the first one. Answers the type it launched as.
std::string adopt_launched_targets(Provider& aws, SourceServer& server, const JobInfo& job, bool take_instance_type) {
  if (job.instances.empty()) return {};
  RunRecord& ran = server.run.edit();
  ran.target_instance_ids = job.instances;
  const InstanceInfo instance = aws.describe_instance(job.instances.front());
  ran.target_private_ip = instance.private_ip;
  ran.target_public_ip = instance.public_ip;
  if (take_instance_type && !instance.instance_type.empty()) server.target_instance_type = instance.instance_type;
  return instance.instance_type;
}

// When the server last entered `state` in its current attempt, by its
// history; absent when this attempt never did.
std::optional<double> entered_at(const SourceServer& server, ServerState state) {
  const Json& history = server.run->history;
  if (!history.is_array()) return std::nullopt;
  const std::string wanted = to_string(state);
  const std::size_t first = current_attempt_start(history);
  for (std::size_t n = history.size(); n > first; --n) {
    const Json& entry = history[n - 1];
    if (!entry.is_object() || entry.value("state", Json()) != wanted) continue;
    const auto ts = entry.find("ts");
    if (ts != entry.end() && ts->is_number()) return ts->get<double>();
  }
  return std::nullopt;
}

// True when an earlier attempt of the server recorded the job.
bool earlier_attempts_job(const SourceServer& server, const std::string& job_id) {
  for (const AttemptOutputs& attempt : earlier_attempts(server)) {
    const auto& ids = attempt.mgn_job_ids;
    if (std::find(ids.begin(), ids.end(), job_id) != ids.end()) return true;
  }
  return false;
}

// The instance a launch job started first (whose addresses the record took); "" when none.
std::string first_instance(const JobInfo& job) { return job.instances.empty() ? std::string() : job.instances.front(); }

// A state's detail with the checks its instance passed, when there were any.
std::string with_checks(const std::string& detail, const std::string& checks) {
  return checks.empty() ? detail : detail + "; " + checks;
}

// How far AWS's clock may be ahead of ours when comparing a launch's
// apiCallDateTime with the time the record entered the launch step.
constexpr double CLOCK_SKEW_ALLOWANCE_S = 300;

}  // namespace

void Orchestrator::migrate_mgn(SourceServer& server, const std::shared_ptr<Flag>& flag, ServerState from) {
  Provider& aws = *provider_;
  const TargetConfig& target = options_.target;
  if (from < ServerState::VALIDATED) set_state(server, ServerState::VALIDATED, "checking MGN prerequisites", 1.0);
  aws.mgn_ensure_ready(target);
  check_cancel(server);

  if (options_.install_agent && from < ServerState::AGENT_READY) {
    if (from != ServerState::AGENT_INSTALLING) {
      set_state(server, ServerState::AGENT_INSTALLING, "replication agent registering with MGN", 3.0);
    }
    if (options_.push_agent) {
      log("Installing the replication agent on the source host", LogLevel::INFO, server);
      options_.push_agent(server, [this, &server](const std::string& line) { log(line, LogLevel::INFO, server); });
    } else {
      log("Run this on the source host to register it:\n    " + aws.agent_install_command(server, target.region),
          LogLevel::INFO, server);
    }
    aws.mgn_wait_for_agent(server, progress(server, flag));
    set_state(server, ServerState::AGENT_READY, "MGN source id " + server.run->mgn_source_server_id, 12.0);
    check_cancel(server);
  }

  if (from < ServerState::REPLICATION_READY) {
    if (from != ServerState::REPLICATING) set_state(server, ServerState::REPLICATING, "starting data replication", 15.0);
    make_durable(server);
    aws.mgn_start_replication(server);
    emit_server(server);  // the source server id it found
    aws.mgn_wait_for_replication(server, progress(server, flag));
    set_state(server, ServerState::REPLICATION_READY, "continuous replication established", 55.0);
    check_cancel(server);
  }
  if (from <= ServerState::REPLICATION_READY && held_at(server, Phase::REPLICATION)) return;

  if (options_.run_test && from < ServerState::TEST_PASSED) {
    if (from != ServerState::TESTING) set_state(server, ServerState::TESTING, "launching test instance", 60.0);
    const std::string job_id = start_or_adopt_launch(server, /*cutover=*/false, from == ServerState::TESTING);
    log("test launch job " + job_id, LogLevel::INFO, server);
    const JobInfo job = aws.mgn_wait_for_job(job_id, progress(server, flag));
    const std::string planned = server.target_instance_type;
    warn_if_unplanned_type(server, planned, adopt_launched_targets(aws, server, job, /*take_instance_type=*/true));
    std::string checks;
    if (!test_instance_passes(server, first_instance(job), flag, checks)) return;
    set_state(server, ServerState::TEST_PASSED,
              with_checks(job.instances.empty() ? "test target n/a"
                                                : fmt::format("test target {}", fmt::join(job.instances, ",")),
                          checks),
              75.0);
    check_cancel(server);
  }
  if (from <= ServerState::TARGET_TERMINATED && held_at(server, Phase::TEST)) return;

  if (server.state == ServerState::TEST_PASSED && options_.auto_terminate_test_target && !options_.run_cutover) {
    log("Terminating test target (cutover disabled)", LogLevel::INFO, server);
    leave_test(server, /*tested_in_this_run=*/from < ServerState::TEST_PASSED);
    set_state(server, ServerState::TARGET_TERMINATED, "test target terminated", 78.0);
  }

  // A cutover awaiting its finalize is not called migrated by a run that does none.
  if (!options_.run_cutover && from == ServerState::CUTOVER_FINALIZING) {
    hold(server, Phase::CUTOVER, " (this run does no cutover)");
    return;
  }
  std::string cutover_checks;
  if (options_.run_cutover && from < ServerState::COMPLETED) {
    if (from < ServerState::CUTOVER_FINALIZING) {
      // The passed test's instances go before the cutover's are launched.
      if (server.state == ServerState::TEST_PASSED) leave_test(server, from < ServerState::TEST_PASSED);
      if (from != ServerState::CUTTING_OVER) {
        set_state(server, ServerState::CUTTING_OVER, "cutover: final replication + launch", 80.0);
      }
      const std::string job_id = start_or_adopt_launch(server, /*cutover=*/true, from == ServerState::CUTTING_OVER);
      log("cutover job " + job_id, LogLevel::INFO, server);
      const JobInfo job = aws.mgn_wait_for_job(job_id, progress(server, flag));
      warn_if_unplanned_type(server, server.target_instance_type,
                             adopt_launched_targets(aws, server, job, /*take_instance_type=*/false));
      cutover_checks = check_launched(server, "cutover instance", first_instance(job), flag);
      set_state(server, ServerState::CUTOVER_FINALIZING, with_checks("finalizing cutover", cutover_checks), 95.0);
    }
    if (held_at(server, Phase::CUTOVER)) return;
    make_durable(server);
    aws.mgn_finalize_cutover(server);
    if (options_.archive) {
      set_state(server, server.state, "archiving the source server in MGN");
      make_durable(server);
      aws.mgn_mark_archived(server);
    }
  }

  const std::vector<std::string>& ids = server.run->target_instance_ids;
  const std::string targets = ids.empty() ? std::string("target created") : fmt::format("{}", fmt::join(ids, ","));
  const std::string address =
      server.run->target_private_ip.empty() ? std::string("n/a") : server.run->target_private_ip;
  set_state(server, ServerState::COMPLETED, with_checks("migrated -> " + targets + " @ " + address, cutover_checks),
            100.0);
}

std::optional<std::string> Orchestrator::launch_already_started(SourceServer& server, bool cutover) {
  const auto last = provider_->mgn_last_launch(server, cutover);
  if (!last) return std::nullopt;
  const auto& known = server.run->mgn_job_ids;
  const bool recorded = std::find(known.begin(), known.end(), last->job_id) != known.end();
  const std::optional<double> entered = entered_at(server, cutover ? ServerState::CUTTING_OVER : ServerState::TESTING);
  const bool after_entering = last->api_call_at && entered && *last->api_call_at >= *entered - CLOCK_SKEW_ALLOWANCE_S;
  if (!recorded && !after_entering) return std::nullopt;
  // That attempt's, however close its start lies to this attempt's step.
  if (!recorded && earlier_attempts_job(server, last->job_id)) return std::nullopt;
  if (!recorded) server.run.edit().mgn_job_ids.push_back(last->job_id);
  emit_server(server);
  return last->job_id;
}

std::string Orchestrator::start_or_adopt_launch(SourceServer& server, bool cutover, bool resuming) {
  Provider& aws = *provider_;
  const std::string kind = cutover ? "cutover" : "test launch";
  // MGN takes no token for a launch: the source server's life cycle tells
  // whether this run's request reached it before the interruption (its answer
  // may never have arrived, so the record alone cannot tell).
  if (resuming) {
    if (const auto started = launch_already_started(server, cutover)) {
      log(kind + " job " + *started + " was started before the interruption; waiting on it", LogLevel::INFO, server);
      return *started;
    }
  }
  bring_launch_in_line(server);
  make_durable(server);
  std::string job_id;
  try {
    job_id = cutover ? aws.mgn_start_cutover(server) : aws.mgn_start_test(server);
  } catch (const AWSError& failure) {
    // A request whose answer was lost (no answer, or a server error) may still
    // have started the job; a service's refusal started nothing.
    const std::string& code = failure.code();
    const bool refused = code.ends_with("Exception") && code != "InternalServerException";
    if (failure.is_cancelled() || refused) throw;
    const auto started = launch_already_started(server, cutover);
    if (!started) throw;
    log(kind + " job " + *started + " was started though its answer was lost (" + failure.what() + "); waiting on it",
        LogLevel::WARNING, server);
    return *started;
  }
  // Recorded the moment the account answered, whether or not the backend did.
  auto& known = server.run.edit().mgn_job_ids;
  if (!job_id.empty() && std::find(known.begin(), known.end(), job_id) == known.end()) known.push_back(job_id);
  emit_server(server);
  return job_id;
}

InstanceInfo Orchestrator::launch_target(SourceServer& server, const std::string& ami_id,
                                         const std::shared_ptr<Flag>& flag, bool resuming) {
  Provider& aws = *provider_;
  std::string instance_id;
  if (resuming && !server.run->target_instance_ids.empty()) {
    instance_id = server.run->target_instance_ids.front();
    log("instance " + instance_id + " was launched before the interruption; waiting on it", LogLevel::INFO, server);
  } else {
    // A resend with the kept token (a retry, or a run resumed before the
    // answer was recorded) is answered with the instance the first one started.
    const std::string token = client_token(server, "RunInstances");
    instance_id = aws.start_instance(server, ami_id, server.target_instance_type, options_.target, token);
    server.run.edit().target_instance_ids = {instance_id};
    emit_server(server);
    log("launched instance " + instance_id, LogLevel::INFO, server);
  }
  // The wait only listens for cancellation: the state's progress stays as set.
  return aws.wait_for_instance(instance_id, [this, &server, flag](const std::string&, double) {
    if (flag && flag->is_set()) throw AWSError("cancelled by operator", CODE_CANCELLED);
    check_cancel(server);
  });
}

void Orchestrator::migrate_vmie(SourceServer& server, const std::shared_ptr<Flag>& flag, ServerState from) {
  Provider& aws = *provider_;
  const TargetConfig& target = options_.target;
  if (from < ServerState::VALIDATED) set_state(server, ServerState::VALIDATED, "checking disk image", 1.0);
  check_cancel(server);

  // An import still to start takes the object an earlier process uploaded
  // only when the record names it under this server's own key. A record of an
  // older version names a key shared by every image of the same file name,
  // which another server's upload may have overwritten: upload again.
  const bool import_started = from == ServerState::TESTING && !server.run->import_task_id.empty();
  if (from > ServerState::REPLICATING && from < ServerState::TEST_PASSED && !import_started &&
      server.run->image_key != aws.vmie_object_key(server)) {
    log("the record names no upload of the disk image under this server's own key; uploading it again",
        LogLevel::WARNING, server);
    // A kept token would be answered with an import of the shared object.
    server.run.edit().client_tokens.erase("ImportImage");
    from = ServerState::VALIDATED;
  }

  std::string key = server.run->image_key;
  if (from <= ServerState::REPLICATING) {
    if (from != ServerState::REPLICATING) set_state(server, ServerState::REPLICATING, "uploading disk image to S3", 5.0);
    server.run.edit().image_key = aws.vmie_object_key(server);
    emit_server(server);
    make_durable(server);
    ImageUploadOptions upload;
    upload.resume = from == ServerState::REPLICATING;
    // The upload id is on disk before the first part is sent, so a crash
    // leaves the parts S3 holds findable.
    upload.on_record = [&](const ImageUpload& record) {
      server.run.edit().image_upload = record;
      emit_server(server);
      make_durable(server);
    };
    upload.on_note = [&](const std::string& note) { log(note, LogLevel::INFO, server); };
    // Nothing of a failed upload is left in S3 to resume or find.
    upload.on_aborted = [&] {
      server.run.edit().image_upload.reset();
      emit_server(server);
      make_durable(server);
    };
    key = aws.vmie_upload_image(server, target.import_bucket, progress(server, flag), upload);
    server.run.edit().image_key = key;
    log("uploaded s3://" + target.import_bucket + "/" + key, LogLevel::INFO, server);
    check_cancel(server);
  }

  if (from < ServerState::TEST_PASSED) {
    if (from == ServerState::TESTING && !server.run->import_task_id.empty()) {
      log("import task " + server.run->import_task_id + " was started before the interruption; waiting on it",
          LogLevel::INFO, server);
    } else {
      if (from != ServerState::TESTING) set_state(server, ServerState::TESTING, "converting image to AMI", 45.0);
      const std::string token = client_token(server, "ImportImage");
      server.run.edit().import_task_id =
          aws.vmie_import_image(server, target.import_bucket, key, target.instance_profile_name, token);
      emit_server(server);
      log("import task " + server.run->import_task_id, LogLevel::INFO, server);
    }
    const ImportTaskInfo imported = aws.vmie_wait_for_import(server.run->import_task_id, progress(server, flag));
    server.run.edit().ami_id = imported.ami_id;
    set_state(server, ServerState::TEST_PASSED, "AMI " + server.run->ami_id, 80.0);
    check_cancel(server);
  }
  // Its upload and import are its replication and test: held with the AMI ready.
  if (from <= ServerState::TEST_PASSED && held_at(server, Phase::TEST)) return;

  if (from != ServerState::CUTTING_OVER) {
    set_state(server, ServerState::CUTTING_OVER, "launching target instance", 85.0);
  }
  const InstanceInfo instance = launch_target(server, server.run->ami_id, flag, from == ServerState::CUTTING_OVER);
  record_target(server, instance);
  const std::string checks = check_launched(server, "instance", instance.instance_id, flag);
  const std::string& address = instance.private_ip.empty() ? instance.public_ip : instance.private_ip;
  set_state(server, ServerState::COMPLETED, with_checks(instance.instance_id + " running at " + address, checks),
            100.0);
}

void Orchestrator::migrate_rebuild(SourceServer& server, const std::shared_ptr<Flag>& flag, ServerState from) {
  if (from < ServerState::VALIDATED) set_state(server, ServerState::VALIDATED, "preparing target specification", 2.0);
  check_cancel(server);
  // A rebuild has only a cutover: a run stopping before one holds it here.
  if (from <= ServerState::VALIDATED && held_at(server, Phase::TEST)) return;

  if (from != ServerState::CUTTING_OVER) {
    set_state(server, ServerState::CUTTING_OVER, "provisioning equivalent EC2 instance", 40.0);
  }
  const InstanceInfo instance = launch_target(server, server.run->ami_id, flag, from == ServerState::CUTTING_OVER);
  record_target(server, instance);
  server.run.edit().ami_id = instance.ami_id;
  const std::string checks = check_launched(server, "instance", instance.instance_id, flag);
  const std::string& address = instance.private_ip.empty() ? instance.public_ip : instance.private_ip;
  set_state(server, ServerState::COMPLETED,
            with_checks(instance.instance_id + " (" + instance.instance_type + ") at " + address +
                            "; application data must be restored separately",
                        checks),
            100.0);
}

}  // namespace varnmoor
