// The three migration flows a worker runs: MGN agent replication, VM
// Import/Export of a disk image, and a rebuild as a new EC2 instance.
//
// Each is a fixed sequence of state changes, provider calls, log lines and
// cancellation points. Errors propagate unchanged to run_server, which ends the
// server as CANCELLED or FAILED; nothing is cleaned up.
#include "orchestrator/orchestrator.h"

namespace varnmoor {

namespace {

std::string join_ids(const std::vector<std::string>& ids) {
  std::string joined;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) joined += ",";
    joined += ids[i];
  }
  return joined;
}

// Records the instances a launch job started: their ids, and the addresses
// (and, for a test launch, the type) of the first one.
void adopt_launched_targets(Provider& aws, SourceServer& server, const JobInfo& job, bool take_instance_type) {
  if (job.instances.empty()) return;
  server.target_instance_ids = job.instances;
  const InstanceInfo instance = aws.describe_instance(job.instances.front());
  server.target_private_ip = instance.private_ip;
  server.target_public_ip = instance.public_ip;
  if (take_instance_type && !instance.instance_type.empty()) server.target_instance_type = instance.instance_type;
}

}  // namespace

void Orchestrator::migrate_mgn(SourceServer& server, const std::shared_ptr<Flag>& flag) {
  Provider& aws = *provider_;
  const TargetConfig& target = options_.target;
  set_state(server, ServerState::VALIDATED, "checking MGN prerequisites", 1.0);
  aws.mgn_ensure_ready(target);
  check_cancel(server);

  if (options_.install_agent) {
    set_state(server, ServerState::AGENT_INSTALLING, "replication agent registering with MGN", 3.0);
    log("Run this on the source host to register it:\n    " + aws.agent_install_command(server, target.region),
        LogLevel::INFO, server);
    aws.mgn_wait_for_agent(server, progress(server, flag));
    set_state(server, ServerState::AGENT_READY, "MGN source id " + server.mgn_source_server_id, 12.0);
    check_cancel(server);
  }

  set_state(server, ServerState::REPLICATING, "starting data replication", 15.0);
  aws.mgn_start_replication(server);
  aws.mgn_wait_for_replication(server, progress(server, flag));
  set_state(server, ServerState::REPLICATION_READY, "continuous replication established", 55.0);
  check_cancel(server);

  if (options_.run_test) {
    set_state(server, ServerState::TESTING, "launching test instance", 60.0);
    const std::string job_id = aws.mgn_start_test(server);
    log("test launch job " + job_id, LogLevel::INFO, server);
    const JobInfo job = aws.mgn_wait_for_job(job_id, progress(server, flag));
    adopt_launched_targets(aws, server, job, /*take_instance_type=*/true);
    set_state(server, ServerState::TEST_PASSED,
              "test target " + (job.instances.empty() ? std::string("n/a") : join_ids(job.instances)), 75.0);
    check_cancel(server);

    if (options_.auto_terminate_test_target && !options_.run_cutover) {
      log("Terminating test target (cutover disabled)", LogLevel::INFO, server);
      aws.mgn_terminate_targets(server);
      server.target_instance_ids.clear();
      set_state(server, ServerState::TARGET_TERMINATED, "test target terminated", 78.0);
    }
  }

  if (options_.run_cutover) {
    set_state(server, ServerState::CUTTING_OVER, "cutover: final replication + launch", 80.0);
    const std::string job_id = aws.mgn_start_cutover(server);
    log("cutover job " + job_id, LogLevel::INFO, server);
    const JobInfo job = aws.mgn_wait_for_job(job_id, progress(server, flag));
    adopt_launched_targets(aws, server, job, /*take_instance_type=*/false);
    set_state(server, ServerState::CUTOVER_FINALIZING, "finalizing cutover", 95.0);
    aws.mgn_finalize_cutover(server);
  }

  const std::string targets =
      server.target_instance_ids.empty() ? std::string("target created") : join_ids(server.target_instance_ids);
  const std::string address = server.target_private_ip.empty() ? std::string("n/a") : server.target_private_ip;
  set_state(server, ServerState::COMPLETED, "migrated -> " + targets + " @ " + address, 100.0);
}

void Orchestrator::migrate_vmie(SourceServer& server, const std::shared_ptr<Flag>& flag) {
  Provider& aws = *provider_;
  const TargetConfig& target = options_.target;
  set_state(server, ServerState::VALIDATED, "checking disk image", 1.0);
  check_cancel(server);

  set_state(server, ServerState::REPLICATING, "uploading disk image to S3", 5.0);
  const std::string key = aws.vmie_upload_image(server, target.import_bucket, progress(server, flag));
  log("uploaded s3://" + target.import_bucket + "/" + key, LogLevel::INFO, server);
  check_cancel(server);

  set_state(server, ServerState::TESTING, "converting image to AMI", 45.0);
  server.import_task_id = aws.vmie_import_image(server, target.import_bucket, key, target.instance_profile_name);
  log("import task " + server.import_task_id, LogLevel::INFO, server);
  const ImportTaskInfo imported = aws.vmie_wait_for_import(server.import_task_id, progress(server, flag));
  server.ami_id = imported.ami_id;
  set_state(server, ServerState::TEST_PASSED, "AMI " + server.ami_id, 80.0);
  check_cancel(server);

  set_state(server, ServerState::CUTTING_OVER, "launching target instance", 85.0);
  const InstanceInfo instance = aws.launch_instance(server, server.ami_id, server.target_instance_type, target);
  server.target_instance_ids = {instance.instance_id};
  server.target_private_ip = instance.private_ip;
  server.target_public_ip = instance.public_ip;
  server.target_instance_type = instance.instance_type;
  const std::string& address = instance.private_ip.empty() ? instance.public_ip : instance.private_ip;
  set_state(server, ServerState::COMPLETED, instance.instance_id + " running at " + address, 100.0);
}

void Orchestrator::migrate_rebuild(SourceServer& server, const std::shared_ptr<Flag>& /*flag*/) {
  Provider& aws = *provider_;
  set_state(server, ServerState::VALIDATED, "preparing target specification", 2.0);
  check_cancel(server);

  set_state(server, ServerState::CUTTING_OVER, "provisioning equivalent EC2 instance", 40.0);
  const InstanceInfo instance =
      aws.launch_instance(server, server.ami_id, server.target_instance_type, options_.target);
  server.target_instance_ids = {instance.instance_id};
  server.ami_id = instance.ami_id;
  server.target_private_ip = instance.private_ip;
  server.target_public_ip = instance.public_ip;
  server.target_instance_type = instance.instance_type;
  const std::string& address = instance.private_ip.empty() ? instance.public_ip : instance.private_ip;
  set_state(server, ServerState::COMPLETED,
            instance.instance_id + " (" + instance.instance_type + ") at " + address +
                "; application data must be restored separately",
            100.0);
}

}  // namespace varnmoor
