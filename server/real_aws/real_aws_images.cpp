// VM Import/Export of an uploaded image, and EC2 instances.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "models/json_read.h"
#include "models/launch_network.h"
#include "provider/bucket_check.h"
#include "provider/vmie_format.h"
#include "real_aws/answer_fields.h"
#include "real_aws/real_aws.h"
#include "real_aws/resource_naming.h"
#include "util/text.h"

namespace varnmoor {

namespace {

// The device given to the first disk that names none, unless another disk has claimed it. The text
// is compared exactly, so a disk written with another spelling of the root device does not count
// as having taken this one.
constexpr const char* ROOT_DEVICE = "/dev/sda1";
// Starts with spaces because vmie_import_image appends it straight to the text of a refused
// ImportImage. It is added whatever the refusal was, so it is a hint and not a diagnosis.
constexpr const char* IMPORT_ROLE_HINT = "  (the VM Import/Export service role 'vmimport' must exist in this account)";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "arm64" for ARM servers; the inventory writes ARM as "aarch64" too.
std::string import_architecture(const std::string& architecture) {
  // Lower-cased first, so "ARM64", "arm" and "AArch64" all give "arm64". An empty or unknown
  // architecture falls to "x86_64".
  const std::string lowered = ascii_lower(architecture);
  return contains(lowered, "arm") || contains(lowered, "aarch64") ? "arm64" : "x86_64";
}

// An import task's Progress ("45", "45%"): 0 when missing or not a number.
double import_percent(const Json& task) {
  // The percent sign has to go before the text is read as a number: "45%" becomes "45", then 45.0.
  // The clamp keeps an odd answer such as "120" at 100.
  std::string progress = answer::text(task, "Progress");
  while (!progress.empty() && progress.back() == '%') progress.pop_back();
  return std::clamp(json_read::to_real(Json(progress)), 0.0, 100.0);
}

// Device names for disks that name none, in the order they are handed out:
// the root device first, then the ones EC2 recommends for further EBS volumes.
class SpareDeviceNames {
 public:
  // `taken` holds the names that disks claim for themselves. next() adds each name it hands out to
  // the same set, so one object must serve all the disks of one instance.
  explicit SpareDeviceNames(std::set<std::string> taken) : taken_(std::move(taken)) {}

  // Offers /dev/sda1 once, then /dev/sdf, /dev/sdg and so on to /dev/sdz, passing over names
  // already taken. With /dev/sdf taken, three calls give /dev/sda1, /dev/sdg and /dev/sdh. That
  // makes at most 22 names, and the hostname serves only the error text.
  std::string next(const std::string& hostname) {
    while (true) {
      std::string candidate;
      if (!root_offered_) {
        // Set even when the root device turns out to be taken; otherwise the loop would offer the
        // same name for ever.
        root_offered_ = true;
        candidate = ROOT_DEVICE;
      } else if (letter_ <= 'z') {
        // The increment happens whether or not the name is free, so each turn of the loop moves
        // on. After 'z' the letter no longer passes the test above and the next turn throws.
        candidate = std::string("/dev/sd") + letter_++;
      } else {
        throw AWSError(hostname + " has more disks without a device than EC2 has device names for (/dev/sdf to "
                                  "/dev/sdz); set the disks' devices in the inventory",
                       "InvalidConfiguration");
      }
      // insert() both tests and claims the name: its `second` is false when the name was already
      // in the set, and the loop then tries the next one.
      if (taken_.insert(candidate).second) return candidate;
    }
  }

 private:
  std::set<std::string> taken_;
  bool root_offered_ = false;
  char letter_ = 'f';
};

// The device a disk names itself: its device, else its name when that is a
// device path ("boot" or "data" is no name EC2 accepts); empty for neither.
std::string own_device(const DiskSpec& disk) {
  if (!disk.device.empty()) return disk.device;
  // rfind with position 0 can match only at the start, so this is a prefix test: "/dev/sdb"
  // passes, "data/dev/" does not.
  if (disk.name.rfind("/dev/", 0) == 0) return disk.name;
  return {};
}

// The whole GB of a disk, at least 8; bounded so a wild inventory size cannot
// overflow (EC2 refuses it either way).
long long volume_gb(double size_gb) {
  constexpr double LARGEST = 1e12;
  // The upper bound is applied before the cast, because converting a double too large for long
  // long is undefined behaviour. A size of 2.5 gives 8, 100 stays 100 and 1e30 gives 1e12.
  return std::max(8LL, static_cast<long long>(std::floor(std::min(size_gb, LARGEST))));
}

// A server without an IP address gets its hostname under "migrated-from", so that tag is not left
// blank merely because the address is missing.
Json instance_tags(const SourceServer& server) {
  return Json::array({{{"Key", "Name"}, {"Value", server.hostname}},
                      {{"Key", "migrated-from"}, {"Value", server.ip_address.empty() ? server.hostname : server.ip_address}},
                      {{"Key", "managed-by"}, {"Value", RealAWS::MANAGED_BY}}});
}

}  // namespace

std::string RealAWS::vmie_import_image(const SourceServer& server, const std::string& bucket,
                                       const std::string& s3_key, const std::string& role,
                                       const std::string& client_token) {
  // Both this check and the bucket name check run before any request, so bad input fails without a
  // call to EC2.
  if (bucket.empty() || s3_key.empty()) {
    throw AWSError("Both S3Bucket and S3Key are required for ImportImage", "InvalidParameterValue");
  }
  require_valid_bucket_name(bucket);
  Json fields = {
      {"Description", import_description(server.hostname)},
      {"Platform", server.is_windows() ? "Windows" : "Linux"},
      {"Architecture", import_architecture(server.architecture)},
      {"DiskContainers", Json::array({{{"Description", server.hostname},
                                       {"Format", vmie_disk_format(server, s3_key)},
                                       {"UserBucket", {{"S3Bucket", bucket}, {"S3Key", s3_key}}}}})},
  };
  // The role and the token are sent only when set; an absent RoleName leaves the choice of role to
  // the service, which an empty one would not.
  if (!role.empty()) fields["RoleName"] = role;
  if (!client_token.empty()) fields["ClientToken"] = client_token;
  Json started;
  try {
    started = wrapped("ImportImage failed: ", [&] { return ec2()->import_image(fields); });
  } catch (const AWSError& refused) {
    // Rethrown under the same code, so callers that branch on the code see what they would have
    // seen without the hint.
    throw AWSError(refused.what() + std::string(IMPORT_ROLE_HINT), refused.code());
  }
  // The caller keeps the id in the server's import_task_id.
  return answer::text(started, "ImportTaskId");
}

ImportTaskInfo RealAWS::vmie_wait_for_import(const std::string& task_id, const ProgressCallback& on_progress,
                                             double timeout) {
  // Declared outside the lambda because each reply dies with its round: the task is copied here,
  // and the result is built from the last copy once the polling is over.
  Json last_seen = Json::object();
  poll(
      [&]() -> PollState {
        const Json reply = wrapped("DescribeImportImageTasks failed: ", [&] {
          return ec2()->describe_import_image_tasks({{"ImportTaskIds", Json::array({task_id})}});
        });
        const Json& tasks = answer::items(reply, "ImportImageTasks");
        // A task just started may not be listed yet, so an empty list means another round and not
        // a failure.
        if (tasks.empty()) return {false, 0.0, "task not visible yet"};
        last_seen = tasks.front();
        const std::string status = ascii_lower(answer::text(last_seen, "Status"));
        const std::string message = answer::text(last_seen, "StatusMessage");
        if (status == "completed") return {true, 100.0, "image imported"};
        // These states cannot turn into a finished import, so the throw ends the wait instead of
        // letting it run to the timeout.
        if (status == "deleted" || status == "failed" || status == "error") {
          throw AWSError("Import task " + answer::quoted(status) + ": " + answer::quoted(message), "ImportFailed");
        }
        return {false, import_percent(last_seen), answer::quoted(message.empty() ? status : message)};
      },
      timeout, on_progress, "image import " + task_id);
  const Json& snapshots = answer::items(last_seen, "SnapshotDetails");
  // Only the first snapshot's id is kept, and it is empty when the task lists none. Unlike
  // wait_for_instance, this method does not catch a timeout, so the literal "completed" is not
  // reached after one.
  return ImportTaskInfo{task_id,
                        "completed",
                        100.0,
                        answer::text(last_seen, "ImageId"),
                        snapshots.empty() ? std::string() : answer::text(snapshots.front(), "SnapshotId"),
                        answer::quoted(answer::text(last_seen, "StatusMessage")),
                        0};
}

// Works in two passes. The first collects the names disks give themselves, the second fills the
// gaps. In one pass an unnamed first disk could be given /dev/sda1 although a later disk claims
// it; here that first disk gets /dev/sdf. Disks without a positive size are left out of both
// passes, so their names stay free for others.
Json RealAWS::block_device_mappings(const SourceServer& server) {
  const auto mapped = [](const DiskSpec& disk) { return disk.size_gb > 0; };
  std::set<std::string> named;
  for (const DiskSpec& disk : server.disks) {
    if (mapped(disk) && !own_device(disk).empty()) named.insert(own_device(disk));
  }
  SpareDeviceNames spare(std::move(named));
  Json mappings = Json::array();
  for (const DiskSpec& disk : server.disks) {
    if (!mapped(disk)) continue;
    std::string device = own_device(disk);
    if (device.empty()) device = spare.next(server.hostname);
    mappings.push_back({{"DeviceName", device},
                        {"Ebs", {{"VolumeSize", volume_gb(disk.size_gb)}, {"VolumeType", "gp3"}, {"DeleteOnTermination", true}}}});
  }
  return mappings;
}

std::string RealAWS::start_instance(const SourceServer& server, const std::string& ami_id,
                                    const std::string& instance_type, const TargetConfig& target,
                                    const std::string& client_token) {
  // Everything up to run_instances only builds and checks the request, so a configuration error
  // leaves nothing launched.
  const auto client = ec2();
  const LaunchNetwork network = launch_network(server, target);
  if (network.subnet_id.empty() || network.security_group_ids.empty()) {
    throw AWSError("Target subnet and security group are required", "InvalidConfiguration");
  }
  // The backend never picks an image itself.
  if (ami_id.empty()) throw AWSError("No AMI available for " + server.hostname, "InvalidConfiguration");

  Json fields = {{"ImageId", ami_id},
                 {"InstanceType", instance_type.empty() ? "m5.large" : instance_type},
                 {"MinCount", 1},
                 {"MaxCount", 1},
                 {"SubnetId", network.subnet_id},
                 {"SecurityGroupIds", network.security_group_ids},
                 {"TagSpecifications", Json::array({{{"ResourceType", "instance"}, {"Tags", instance_tags(server)}}})}};
  // May throw when the device names run out. With no disk to map the field is left out, and the
  // launch uses the mapping stored in the image.
  if (Json mappings = block_device_mappings(server); !mappings.empty()) fields["BlockDeviceMappings"] = std::move(mappings);
  if (!target.key_pair_name.empty()) fields["KeyName"] = target.key_pair_name;
  // A resent RunInstances (a retry, or a resumed run) cannot start a second instance.
  if (client_token.empty()) throw AWSError("RunInstances needs a client token", "InvalidParameterValue");
  fields["ClientToken"] = client_token;

  const Json launched = wrapped("RunInstances failed: ", [&] { return client->run_instances(fields); });
  const Json& instances = answer::items(launched, "Instances");
  // Without this check front() would be called on an empty list, which is undefined.
  if (instances.empty()) throw AWSError("RunInstances returned no instances", "UnexpectedResponse");
  return answer::required_id(instances.front(), "InstanceId", "RunInstances");
}

InstanceInfo RealAWS::wait_for_instance(const std::string& instance_id, const ProgressCallback& on_progress) {
  try {
    // Leaves in three ways: "running" ends the wait, a state on the way to stopped or terminated
    // throws InstanceNotRunning, and any other state, an empty one included, polls again.
    poll(
        [&]() -> PollState {
          const std::string state = ascii_lower(describe_instance(instance_id).state);
          if (state == "running") return {true, 100.0, "instance running"};
          if (state == "terminated" || state == "shutting-down" || state == "stopping" || state == "stopped") {
            throw AWSError("instance " + instance_id + " went to state '" + answer::quoted(state) +
                               "' while waiting for 'running'",
                           "InstanceNotRunning");
          }
          return {false, 40.0, "instance state=" + (state.empty() ? std::string("pending") : answer::quoted(state))};
        },
        options_.launch_wait_timeout.value_or(LAUNCH_WAIT_TIMEOUT_S), on_progress, "instance " + instance_id + " running");
  } catch (const AWSError& failure) {
    // An instance slow to run is still launched: the result shows its state.
    if (failure.code() != "Timeout") throw;
  }
  // Read once more after the wait, so the caller gets the present state and addresses whether the
  // instance runs or the wait timed out.
  return describe_instance(instance_id);
}

InstanceInfo RealAWS::describe_instance(const std::string& instance_id) {
  const Json reply = wrapped("DescribeInstances failed: ", [&] {
    return ec2()->describe_instances({{"InstanceIds", Json::array({instance_id})}});
  });
  // EC2 groups instances by reservation. One id was asked for, so the first instance found is the
  // answer; reservations without instances are skipped, and if none has one the call throws.
  for (const Json& reservation : answer::items(reply, "Reservations")) {
    const Json& instances = answer::items(reservation, "Instances");
    if (instances.empty()) continue;
    const Json& instance = instances.front();
    return InstanceInfo{answer::required_text(instance, "InstanceId", "DescribeInstances"),
                        answer::text(answer::field(instance, "State"), "Name"),
                        answer::text(instance, "InstanceType"),
                        answer::text(instance, "PrivateIpAddress"),
                        answer::text(instance, "PublicIpAddress"),
                        answer::text(instance, "ImageId")};
  }
  throw AWSError("Instance " + instance_id + " not found", "InvalidInstanceID.NotFound");
}

void RealAWS::terminate_instance(const std::string& instance_id) {
  // Does not wait for the instance to end.
  wrapped("TerminateInstances failed: ", [&] {
    return ec2()->terminate_instances({{"InstanceIds", Json::array({instance_id})}});
  });
}

}  // namespace varnmoor
