// The one interface through which the window and the engine reach the cloud.
//
// Two backends implement it: the simulated in-memory account and the live AWS
// backend. Every operation blocks until done and reports failure by throwing
// AWSError; nothing partial is returned. A backend accepts concurrent calls from
// several threads; request_stop() may be called from any thread and takes effect
// in waits running on others.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/records.h"
#include "models/source_server.h"
#include "provider/aws_error.h"
#include "provider/launch_settings.h"
#include "provider/instance_checks.h"
#include "provider/results.h"
#include "util/json.h"

namespace varnmoor {

// Progress of a wait or upload: a label of the current phase and the percent
// (0 to 100) of the operation in hand. It runs on the calling thread and may
// throw AWSError (code "Cancelled" aborts the operation); the error leaving the
// operation carries the same code.
using ProgressCallback = std::function<void(const std::string& label, double percent)>;

// How an image upload keeps its record (SourceServer::image_upload).
struct ImageUploadOptions {
  // The server's run was interrupted during its upload: finish the multipart
  // upload its record names, else one of the same key left open, or take the
  // object such an upload completed, instead of sending the image again.
  bool resume = false;
  // Called on the calling thread the moment a multipart upload is begun or
  // taken up (before any part is sent) and once it is completed; the caller
  // keeps the record on disk before returning.
  std::function<void(const ImageUpload& upload)> on_record;
  // A line for the run's log: what a resume found, or that a failed upload was aborted.
  std::function<void(const std::string& note)> on_note;
  // Called on the calling thread once a failed upload (not a cancelled one,
  // which a resume finishes) was aborted in S3: the record names nothing that
  // exists any more. When the abort fails, the record stays for finding it.
  std::function<void()> on_aborted;
};

// Default time-outs of the waiting operations, in seconds.
inline constexpr double AGENT_TIMEOUT_S = 900;
inline constexpr double REPLICATION_TIMEOUT_S = 7200;
inline constexpr double JOB_TIMEOUT_S = 7200;
inline constexpr double IMPORT_TIMEOUT_S = 21600;

// The HTTPS base address of a region's MGN agent installer download location;
// "{region}" in the template is replaced by the region.
inline constexpr const char* DEFAULT_AGENT_INSTALLER_URL =
    "https://aws-application-migration-service-{region}.s3.{region}.amazonaws.com";
std::string agent_installer_base(const std::string& region,
                                 const std::string& url_template = DEFAULT_AGENT_INSTALLER_URL);

// The installer file a host downloads: the Windows .exe or the Linux
// aws-replication-installer-init under the region's installer location.
std::string agent_installer_file_url(const std::string& region, const std::string& url_template, bool windows);

// The command that registers a source host with MGN: PowerShell for a Windows
// host, a shell line otherwise (the Linux installer runs as root). Credential
// placeholders stay literal; no secret is ever put into it. With
// `temporary_keys` it also asks for the session token the keys need.
std::string agent_install_command(const SourceServer& server, const std::string& region,
                                  const std::string& installer_url_template = DEFAULT_AGENT_INSTALLER_URL,
                                  bool temporary_keys = false);

class Provider {
 public:
  virtual ~Provider() = default;

  virtual std::string label() const { return "provider"; }
  virtual bool is_simulated() const { return false; }

  virtual AccountInfo test_connection() = 0;
  virtual std::vector<std::string> list_regions() = 0;
  virtual std::vector<VpcInfo> list_vpcs() = 0;
  virtual std::vector<SubnetInfo> list_subnets(const std::string& vpc_id) = 0;
  virtual std::vector<SecurityGroupInfo> list_security_groups(const std::string& vpc_id) = 0;
  virtual std::vector<KeyPairInfo> list_key_pairs() = 0;
  virtual SecurityGroupInfo create_security_group(const std::string& name, const std::string& description,
                                                  const std::string& vpc_id,
                                                  const std::vector<SecurityGroupRule>& rules) = 0;
  // Keys "KeyPairId", "KeyName", "KeyFingerprint", "KeyMaterial" (PEM private key).
  virtual std::map<std::string, std::string> create_key_pair(const std::string& name) = 0;

  virtual void mgn_ensure_ready(const std::optional<TargetConfig>& target = std::nullopt) = 0;
  virtual std::vector<Json> mgn_list_source_servers() = 0;
  virtual void mgn_start_replication(SourceServer& server) = 0;
  virtual Json mgn_wait_for_agent(SourceServer& server, const ProgressCallback& on_progress = {},
                                  double timeout = AGENT_TIMEOUT_S) = 0;
  virtual void mgn_wait_for_replication(SourceServer& server, const ProgressCallback& on_progress = {},
                                        double timeout = REPLICATION_TIMEOUT_S) = 0;
  // Start a launch job and return its id as soon as the account answers (also
  // appended to the server's mgn_job_ids). They carry no idempotency token:
  // a resumed run asks mgn_last_launch first.
  virtual std::string mgn_start_test(SourceServer& server) = 0;
  virtual std::string mgn_start_cutover(SourceServer& server) = 0;
  // The test (or cutover) launch the account last started for the server,
  // read from its source server's life cycle; absent when there is none or
  // MGN does not know the server.
  virtual std::optional<LaunchStarted> mgn_last_launch(const SourceServer& server, bool cutover) = 0;
  // Before a launch: the server's MGN launch configuration without
  // right-sizing, and a version of its launch template holding the plan made
  // the default; nothing is sent where they are in line already. Idempotent
  // by the plan's client token.
  virtual MgnLaunchApplied mgn_apply_launch_settings(SourceServer& server, const MgnLaunchPlan& plan);
  virtual void mgn_finalize_cutover(SourceServer& server) = 0;
  virtual void mgn_terminate_targets(SourceServer& server) = 0;
  // The source server's life-cycle state as MGN names it ("TESTING", ...);
  // empty when MGN does not know the server.
  virtual std::string mgn_life_cycle_state(const SourceServer& server) = 0;
  // Sets the source server's life cycle to `state` (ChangeServerLifeCycleState).
  virtual void mgn_change_life_cycle(SourceServer& server, MgnReadiness state) = 0;
  // Archives the source server (MarkAsArchived): off the console's active list.
  virtual void mgn_mark_archived(SourceServer& server) = 0;
  virtual JobInfo mgn_describe_job(const std::string& job_id) = 0;
  virtual JobInfo mgn_wait_for_job(const std::string& job_id, const ProgressCallback& on_progress = {},
                                   double timeout = JOB_TIMEOUT_S) = 0;

  // The S3 key an image upload of the server stores its disk image under.
  virtual std::string vmie_object_key(const SourceServer& server) const = 0;
  // Uploads the server's disk image to the bucket and returns its key.
  virtual std::string vmie_upload_image(const SourceServer& server, const std::string& bucket,
                                        const ProgressCallback& on_progress = {},
                                        const ImageUploadOptions& options = {}) = 0;
  // Starts the import and returns the task id as soon as the account answers.
  // A resend with the same non-empty `client_token` returns the task the first
  // request created.
  virtual std::string vmie_import_image(const SourceServer& server, const std::string& bucket,
                                        const std::string& s3_key, const std::string& role = {},
                                        const std::string& client_token = {}) = 0;
  virtual ImportTaskInfo vmie_wait_for_import(const std::string& task_id, const ProgressCallback& on_progress = {},
                                              double timeout = IMPORT_TIMEOUT_S) = 0;

  // Asks for one instance and returns its id as soon as the account answers,
  // before it runs. A resend with the same `client_token` returns the instance
  // the first request started instead of starting another.
  virtual std::string start_instance(const SourceServer& server, const std::string& ami_id,
                                     const std::string& instance_type, const TargetConfig& target,
                                     const std::string& client_token) = 0;
  // Waits (bounded) until the instance runs, then describes it; one slow to
  // run is described as it is.
  virtual InstanceInfo wait_for_instance(const std::string& instance_id, const ProgressCallback& on_progress = {}) = 0;
  // start_instance with a token of its own, then wait_for_instance.
  InstanceInfo launch_instance(const SourceServer& server, const std::string& ami_id,
                               const std::string& instance_type, const TargetConfig& target);
  virtual InstanceInfo describe_instance(const std::string& instance_id) = 0;
  virtual void terminate_instance(const std::string& instance_id) = 0;

  // Waits until the instance passes both status checks or `timeout` passes,
  // and returns the status last seen (the caller judges a time-out). Waits of
  // many instances share one read per poll interval.
  virtual InstanceStatus wait_for_status_checks(const std::string& instance_id,
                                                const ProgressCallback& on_progress = {},
                                                double timeout = CHECK_TIMEOUT_S) = 0;
  // What answers the engine's port checks: none for a real account (the
  // engine connects), the account's own answers for a simulated one.
  virtual std::shared_ptr<PortProbe> port_probe() { return nullptr; }

  // The account's value of a service quota (`service_code` "ec2" and a
  // `quota_code` such as "L-1216C47A"): the applied value, or AWS's default
  // where none is applied. Absent where the backend has no account to ask.
  virtual std::optional<double> service_quota(const std::string& service_code, const std::string& quota_code);

  // What the account holds of the subnets, groups, instance-type offerings
  // (in the listed subnets' zones), key pairs and images asked about, in one
  // batched read of each kind whatever the number of servers. Absent where the
  // backend has no account to ask.
  virtual std::optional<LaunchResources> describe_launch_resources(const LaunchResourceQuery& query);

  // Before a run resumes an interrupted server: makes the account hold what the
  // server's record says an earlier run made (its MGN source server and launch
  // jobs, import task, image object, instances), so that the resumed steps find
  // it as they would have. A recorded id the backend must replace is replaced
  // in the record too. Nothing to do for an account that keeps its state (the
  // live one).
  virtual void take_recorded_state(SourceServer& /*server*/, const TargetConfig& /*target*/) {}

  // Uses the installer location set by set_agent_installer_url (a setting),
  // with the session token where the backend signs with temporary keys.
  virtual std::string agent_install_command(const SourceServer& server, const std::string& region) const;
  void set_agent_installer_url(std::string url_template) { installer_url_template_ = std::move(url_template); }
  const std::string& agent_installer_url() const { return installer_url_template_; }
  // Whether the keys the backend signs with are temporary (carry a session token).
  virtual bool signs_with_temporary_keys() const { return false; }
  // Keys of one hour made to install the replication agent on source hosts:
  // the role `role_arn` assumed when given, else a session token of the
  // backend's keys; keys that are already temporary are handed on as they are
  // (STS makes no session token of them). Never the long-term keys.
  virtual Credentials agent_installation_keys(const std::string& role_arn);

  // Releases what the backend holds; may be called more than once.
  virtual void close() {}
  // From now on every wait inside the backend throws AWSError "Cancelled".
  virtual void request_stop() {}
  // Clears a stop request.
  virtual void resume() {}

 private:
  std::string installer_url_template_ = DEFAULT_AGENT_INSTALLER_URL;
};

}  // namespace varnmoor
