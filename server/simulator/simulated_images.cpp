// Disk-image upload, VM import and EC2 instances of the simulated account.
#include <fmt/format.h>

#include <algorithm>

#include "models/launch_network.h"
#include "provider/bucket_check.h"
#include "simulator/seed_data.h"
#include "simulator/simulated_aws.h"
#include "util/clock.h"
#include "util/text.h"

namespace varnmoor {

using Lock = RecursiveMutexLock;

namespace {

// Plays image upload, VM import and EC2 launches on in-memory tables. An upload stores only an
// object's size under bucket and key; an import needs that entry and opens a task, and waiting on
// the task reveals its image id, which a launch can then use. Objects, tasks, instances and the
// client-token maps are shared between threads, so each is read and written under the lock, while
// pauses, timed waits and progress callbacks run outside it.
const std::vector<std::string> UPLOAD_STEPS = {"multipart upload", "transfer", "verify checksum"};

}  // namespace

// Stands in when start_instance gets no image id. Windows is looked for first, then Ubuntu; any
// other name, an empty one included, gets the Linux image.
std::string SimulatedAWS::ami_for(const SourceServer& server) const {
  const std::string os = ascii_lower(server.os_name);
  if (os.find("windows") != std::string::npos) return sim::AMI_WINDOWS;
  if (os.find("ubuntu") != std::string::npos) return sim::AMI_UBUNTU;
  return sim::AMI_LINUX;
}

InstanceInfo SimulatedAWS::instance_info(const Instance& instance) const {
  return InstanceInfo{instance.instance_id, instance.state,     instance.instance_type,
                      instance.private_ip,  instance.public_ip, instance.image_id};
}

long long SimulatedAWS::image_size(const SourceServer& server) {
  const double total = server.total_disk_gb();
  // A total of exactly 0 counts as unknown and becomes 50 GB; other totals are raised to at least
  // 1 GB. The object is 35% of that, so 100 GB of disk gives a 35 GiB image.
  const double gigabytes = std::max(1.0, total == 0.0 ? 50.0 : total);
  return static_cast<long long>(gigabytes * 1073741824.0 * 0.35);
}

std::string SimulatedAWS::vmie_object_key(const SourceServer& server) const {
  // Without a format the key ends in "ova": host WEB01 gives vmie/web01.ova. The import must be
  // given this same key, because the object table is searched by the exact bucket and key.
  const std::string format = server.image_format.empty() ? "ova" : ascii_lower(server.image_format);
  return "vmie/" + ascii_lower(server.hostname) + "." + format;
}

// The in-memory account keeps no upload across processes and a simulated
// upload costs nothing, so a resumed one is simply made again.
std::string SimulatedAWS::vmie_upload_image(const SourceServer& server, const std::string& bucket,
                                            const ProgressCallback& on_progress, const ImageUploadOptions& /*options*/) {
  if (bucket.empty()) throw AWSError("An S3 bucket is required for VM Import/Export", "InvalidParameterValue");
  require_valid_bucket_name(bucket);
  const std::string key = vmie_object_key(server);
  const long long size = image_size(server);
  journal(fmt::format("s3.upload_file -> s3://{}/{} ({:.1f} GiB)", bucket, key, static_cast<double>(size) / 1073741824.0));
  // The object is recorded only after the wait, so an upload that is interrupted leaves nothing
  // behind for vmie_import_image to find.
  timed_wait(90, forward_to(on_progress), UPLOAD_STEPS);
  Lock lock(lock_);
  objects_[bucket + "/" + key] = size;
  return key;
}

std::string SimulatedAWS::vmie_import_image(const SourceServer& server, const std::string& bucket,
                                            const std::string& s3_key, const std::string& /*role*/,
                                            const std::string& client_token) {
  require_creds();
  if (bucket.empty() || s3_key.empty()) {
    throw AWSError("Both S3Bucket and S3Key are required for ImportImage", "InvalidParameterValue");
  }
  long long size = 0;
  {
    Lock lock(lock_);
    const auto found = objects_.find(bucket + "/" + s3_key);
    if (found == objects_.end()) {
      throw AWSError("s3://" + bucket + "/" + s3_key + " does not exist", "InvalidParameter");
    }
    // Copied out because the lock is released before the pause, and the table may change in the
    // meantime.
    size = found->second;
  }
  journal("ec2.import_image");
  pause(0.25);
  Lock lock(lock_);
  if (!client_token.empty()) {
    // A resent request gets the first task's id. The lookup shares one lock section with the
    // insert below, so two threads sending the same token cannot both create a task. An empty
    // token matches nothing, and such a call opens a new task each time.
    if (auto earlier = import_tokens_.find(client_token); earlier != import_tokens_.end()) return earlier->second;
  }
  ImportTask task;
  task.task_id = next_id("import-ami-0sim", server.uid());
  task.snapshot_id = next_id("snap-0sim", server.uid());
  task.ami = server.is_windows() ? sim::AMI_WINDOWS : sim::AMI_LINUX;
  task.size = size;
  imports_[task.task_id] = task;
  if (!client_token.empty()) import_tokens_[client_token] = task.task_id;
  return task.task_id;
}

ImportTaskInfo SimulatedAWS::vmie_wait_for_import(const std::string& task_id, const ProgressCallback& on_progress,
                                                  double) {
  {
    Lock lock(lock_);
    if (!imports_.contains(task_id)) throw AWSError("Import task " + task_id + " not found", "InvalidRequest");
  }
  // Comes before the wait, so an injected failure is reported at once and the task keeps its
  // active status.
  maybe_fail("image import", "ClientError: the OVA could not be converted (unsupported disk format)");
  auto tick = [&](const std::string&, double percent) {
    std::string message = percent > 45 ? "converting" : "downloading and validating";
    {
      // The lock covers only the table update; it is released before the callback, which may take
      // long or call back into the account.
      Lock lock(lock_);
      ImportTask& task = imports_.at(task_id);
      task.progress = std::to_string(static_cast<int>(percent));
      task.status_message = message;
    }
    if (on_progress) on_progress(message, percent);
  };
  timed_wait(180, tick);
  Lock lock(lock_);
  ImportTask& task = imports_.at(task_id);
  task.status = "completed";
  task.progress = "100";
  // The image was chosen when the task was created, but image_id stays empty until here, so an
  // unfinished task names no image.
  task.image_id = task.ami;
  task.status_message = "completed";
  return ImportTaskInfo{task.task_id, "completed", 100.0, task.image_id, task.snapshot_id, "completed", task.size};
}

std::string SimulatedAWS::start_instance(const SourceServer& server, const std::string& ami_id,
                                         const std::string& instance_type, const TargetConfig& target,
                                         const std::string& client_token) {
  require_creds();
  // Subnet and groups are checked before the journal entry and the pause, so a refused launch
  // leaves no trace in the account.
  const LaunchNetwork network = launch_network(server, target);
  if (network.subnet_id.empty()) {
    throw AWSError("A target subnet is required to launch an instance", "InvalidParameterValue");
  }
  if (network.security_group_ids.empty()) {
    throw AWSError("A target security group is required to launch an instance", "InvalidParameterValue");
  }
  journal("ec2.run_instances(" + ami_id + ", " + instance_type + ")");
  pause(0.35);
  Lock lock(lock_);
  // Looked up after the pause, in the same lock section that stores the token, so a resent launch
  // returns the first instance even when both requests overlap. Terminated instances keep their
  // token entry too.
  if (auto earlier = launch_tokens_.find(client_token); earlier != launch_tokens_.end()) return earlier->second;
  Instance instance;
  instance.instance_id = next_id("i-0sim", server.uid());
  instance.state = "running";
  instance.instance_type = instance_type;
  instance.private_ip = fmt::format("10.0.1.{}", random_between(20, 240));
  if (target.associate_public_ip) {
    // Two statements fix the order of the draws. As arguments of one call their order would be
    // unspecified, and the same seed could give different addresses.
    const int a = random_between(1, 250);
    const int b = random_between(2, 250);
    instance.public_ip = fmt::format("54.90.{}.{}", a, b);
  }
  instance.image_id = ami_id.empty() ? ami_for(server) : ami_id;
  instance.subnet_id = network.subnet_id;
  instance.security_group_ids = network.security_group_ids;
  instances_[instance.instance_id] = instance;
  launch_tokens_[client_token] = instance.instance_id;
  return instance.instance_id;
}

InstanceInfo SimulatedAWS::wait_for_instance(const std::string& instance_id, const ProgressCallback& on_progress) {
  // A simulated instance runs from its start.
  const InstanceInfo instance = describe_instance(instance_id);
  if (on_progress) on_progress("instance running", 100.0);
  return instance;
}

InstanceInfo SimulatedAWS::describe_instance(const std::string& instance_id) {
  journal("ec2.describe_instances(" + instance_id + ")");
  Lock lock(lock_);
  const auto found = instances_.find(instance_id);
  if (found == instances_.end()) {
    throw AWSError("Instance " + instance_id + " not found", "InvalidInstanceID.NotFound");
  }
  return instance_info(found->second);
}

void SimulatedAWS::terminate_instance(const std::string& instance_id) {
  journal("ec2.terminate_instances(" + instance_id + ")");
  Lock lock(lock_);
  // The entry stays in the table with its new state, so describe_instance still answers
  // afterwards. An unknown id is ignored, which makes repeated termination harmless.
  if (auto found = instances_.find(instance_id); found != instances_.end()) found->second.state = "terminated";
}

std::size_t SimulatedAWS::instance_count() const {
  Lock lock(lock_);
  // Terminated instances count as well, since entries are not erased on termination.
  return instances_.size();
}

std::size_t SimulatedAWS::import_task_count() const {
  Lock lock(lock_);
  return imports_.size();
}

}  // namespace varnmoor
