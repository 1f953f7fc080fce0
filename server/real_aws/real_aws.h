// The provider on a real AWS account, through the built-in transport.
//
// Split by what it serves: real_aws.cpp holds construction, the client seam,
// failure wrapping and the polling loop; real_aws_network.cpp the connection
// test and the target network; real_aws_mgn.cpp the MGN life cycle;
// real_aws_images.cpp image upload, VM import and instances; real_aws_quotas.cpp
// the account's service quotas.
//
// Threads: one backend is shared by every worker of a run and by the window's
// background tasks. The client cache and the template identifiers are guarded
// by locks; the stop flag is atomic. A SourceServer passed in is handled by one
// thread at a time (its worker).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "provider/provider.h"
#include "real_aws/instance_status_poll.h"
#include "real_aws/source_server_reads.h"
#include "stdlib_aws/std_ec2.h"
#include "stdlib_aws/std_mgn.h"
#include "stdlib_aws/std_s3.h"
#include "stdlib_aws/std_sts.h"
#include "stdlib_aws/transport_options.h"
#include "util/flag.h"
#include "util/thread_annotations.h"

namespace varnmoor {

struct RealAWSOptions {
  double poll_interval = 5.0;  // seconds between polls; raised to 1.0 when lower
  bool force_stdlib = false;   // no AWS SDK is linked, so the built-in transport serves either way
  TransportOptions transport;  // endpoint URL, CA bundle, retries; the credentials' keys unless it names a provider
  S3TransferSettings s3_transfer;  // parts at once, part size, threshold, bandwidth cap of image uploads
  // How long a launch waits for its instance to run before it goes on without;
  // RealAWS::LAUNCH_WAIT_TIMEOUT_S when unset (tests shorten it).
  std::optional<double> launch_wait_timeout;
};

// One answer of a poll function: done, percent (0 to 100), label.
struct PollState {
  bool done = false;
  double percent = 0.0;
  std::string label;
};

class RealAWS : public Provider {
 public:
  static constexpr double MIN_POLL_INTERVAL = 1.0;
  static constexpr double LAUNCH_WAIT_TIMEOUT_S = 600;
  static constexpr const char* MANAGED_BY = "onprem-to-varnmoor";
  // Advisory reads (the account's quotas) ask once, and give up on a peer
  // that does not answer within these bounds; the migration's own calls keep
  // the transport's time-outs and retries.
  static constexpr std::chrono::seconds ADVISORY_STALL{3};
  static constexpr std::chrono::milliseconds ADVISORY_DEADLINE{4000};

  explicit RealAWS(Credentials credentials, RealAWSOptions options = {});

  std::string label() const override { return "Live AWS"; }
  bool is_simulated() const override { return false; }

  const Credentials& credentials() const { return credentials_; }
  const std::string& region() const { return region_; }
  double poll_interval() const { return poll_interval_; }
  const std::optional<std::string>& endpoint_url() const { return options_.transport.endpoint_url; }
  bool force_stdlib() const { return force_stdlib_; }
  bool using_sdk() const { return false; }
  std::string replication_template_id() const;
  std::string launch_template_id() const;

  // --- session, connection test and network (real_aws.cpp, real_aws_network.cpp)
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

  // --- MGN (real_aws_mgn.cpp)
  void mgn_ensure_ready(const std::optional<TargetConfig>& target = std::nullopt) override;
  // {"replicationConfigurationTemplateID", "launchConfigurationTemplateID"}
  Json ensure_templates(const TargetConfig& target);
  std::vector<Json> mgn_list_source_servers() override;
  void mgn_start_replication(SourceServer& server) override;
  Json mgn_wait_for_agent(SourceServer& server, const ProgressCallback& on_progress = {},
                          double timeout = AGENT_TIMEOUT_S) override;
  void mgn_wait_for_replication(SourceServer& server, const ProgressCallback& on_progress = {},
                                double timeout = REPLICATION_TIMEOUT_S) override;
  std::string mgn_start_test(SourceServer& server) override;
  std::string mgn_start_cutover(SourceServer& server) override;
  std::optional<LaunchStarted> mgn_last_launch(const SourceServer& server, bool cutover) override;
  // (mgn_launch_settings.cpp)
  MgnLaunchApplied mgn_apply_launch_settings(SourceServer& server, const MgnLaunchPlan& plan) override;
  void mgn_finalize_cutover(SourceServer& server) override;
  void mgn_terminate_targets(SourceServer& server) override;
  std::string mgn_life_cycle_state(const SourceServer& server) override;
  void mgn_change_life_cycle(SourceServer& server, MgnReadiness state) override;
  void mgn_mark_archived(SourceServer& server) override;
  JobInfo mgn_describe_job(const std::string& job_id) override;
  JobInfo mgn_wait_for_job(const std::string& job_id, const ProgressCallback& on_progress = {},
                           double timeout = JOB_TIMEOUT_S) override;

  // The fields of a new replication / launch template, in the order they are sent.
  static Json replication_template_kwargs(const TargetConfig& target);
  static Json launch_template_kwargs(const TargetConfig& target);

  // --- images and instances (real_aws_images.cpp)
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

  // --- status checks (real_aws_checks.cpp): one shared DescribeInstanceStatus read per poll.
  InstanceStatus wait_for_status_checks(const std::string& instance_id, const ProgressCallback& on_progress = {},
                                        double timeout = CHECK_TIMEOUT_S) override;

  // --- service quotas (real_aws_quotas.cpp): read once per backend and kept.
  std::optional<double> service_quota(const std::string& service_code, const std::string& quota_code) override;

  // --- pre-launch checks (launch_resources.cpp): one batched read of each kind.
  std::optional<LaunchResources> describe_launch_resources(const LaunchResourceQuery& query) override;

  // The block-device mappings of a launch: one per disk above 0 GB, names EC2
  // accepts and all distinct.
  static Json block_device_mappings(const SourceServer& server);

  // --- keys for installing the replication agent (real_aws_agent_keys.cpp)
  bool signs_with_temporary_keys() const override;
  Credentials agent_installation_keys(const std::string& role_arn) override;

  // --- life cycle
  void request_stop() override { stop_.set(); }
  void resume() override { stop_.clear(); }
  void close() override;

  // --- the client seam: the one place that hands out service clients.
  // `service` is "sts", "ec2", "mgn", "s3" or "service-quotas"; the key is "{service}:{region}"
  // (the backend's region when none is given). Built once per key, then reused.
  // "service-quotas" serves advisory reads only and is built with their bounds.
  std::shared_ptr<BaseClient> client(const std::string& service, const std::string& region = {});

  // The error code of a failure: an AWSError's non-empty code, else the
  // failure's kind name ("AWSError" for an AWSError without a code).
  static std::string err_code(const std::exception& failure);

  // The generic wait: calls `fn` every poll interval until it reports done, the
  // time-out passes ("Timeout"), the stop flag is set ("Cancelled"), or `fn` or
  // `on_progress` fails (that failure, unchanged).
  void poll(const std::function<PollState()>& fn, double timeout, const ProgressCallback& on_progress = {},
            const std::string& what = {});

 private:
  std::shared_ptr<StdSTS> sts();
  std::shared_ptr<StdEC2> ec2();
  std::shared_ptr<StdMGN> mgn();
  std::shared_ptr<StdS3> s3();

  void check_stop() const;
  // The keys the provider gives now; a failure to get any is an AWSError
  // "CredentialsUnavailable" with the provider's message.
  AwsKeys current_keys() const;
  // What to do when AWS refused keys as expired that cannot be renewed; "" otherwise.
  std::string expiry_advice(const std::string& code) const;
  // Calls `call`; a failure becomes AWSError(prefix + its text, err_code).
  template <class F>
  auto wrapped(const std::string& prefix, F&& call) -> decltype(call());

  // MGN helpers (real_aws_mgn.cpp).
  void mgn_initialize_service();
  std::optional<Json> find_source(const SourceServer& server, const std::vector<Json>& listing) const;
  std::string start_launch_job(SourceServer& server, bool cutover);
  // Every page of DescribeSourceServers with `filters` (none when empty).
  std::vector<Json> mgn_source_server_pages(const Json& filters);
  // The source servers of `ids` (at most SourceServerReads::MAX_IDS_PER_REQUEST), in one request.
  std::vector<Json> mgn_source_servers_by_id(const std::vector<std::string>& ids);
  // The account's source servers that are not archived: where an agent not yet known by id shows up.
  std::vector<Json> mgn_list_unarchived_source_servers();
  // The server's source server seen last by id, or in the newest listing when its id is not known.
  std::optional<Json> known_source(const SourceServer& server);
  // ensure_templates with templates_mutex_ already held by the caller.
  Json create_missing_templates(const TargetConfig& target) REQUIRES(templates_mutex_);

  Credentials credentials_;
  RealAWSOptions options_;
  double poll_interval_;
  std::string region_;
  bool force_stdlib_;
  Flag stop_;

  Mutex clients_mutex_;
  std::map<std::string, std::shared_ptr<BaseClient>> clients_ GUARDED_BY(clients_mutex_);

  // Look-up and creation of templates run one at a time, so one template of
  // each kind is created per backend however many workers enter together.
  mutable Mutex templates_mutex_;
  std::string replication_template_id_ GUARDED_BY(templates_mutex_);
  std::string launch_template_id_ GUARDED_BY(templates_mutex_);

  // InitializeService is asked once per backend (its region), not once per server.
  Mutex initialise_mutex_;
  bool mgn_initialised_ GUARDED_BY(initialise_mutex_) = false;

  Mutex quotas_mutex_;
  std::map<std::string, double> quotas_ GUARDED_BY(quotas_mutex_);  // "{service}/{quota}" -> value

  // One read of source servers per poll shared by every concurrent wait.
  SourceServerReads reads_;
  // One read of instance statuses shared by every concurrent status-check wait.
  InstanceStatusPoll status_poll_;
};

template <class F>
auto RealAWS::wrapped(const std::string& prefix, F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::exception& failure) {
    const std::string code = err_code(failure);
    throw AWSError(prefix + failure.what() + expiry_advice(code), code);
  }
}

}  // namespace varnmoor
