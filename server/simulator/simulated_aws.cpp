// Construction, timing, failure injection, identifiers, the connection test and
// the network side of the simulated account.
#include "simulator/simulated_aws.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "simulator/seed_data.h"
#include "util/clock.h"

namespace varnmoor {

using Lock = RecursiveMutexLock;

SimulatedAWS::SimulatedAWS(Credentials credentials, SimulatorOptions options)
    : credentials_(std::move(credentials)),
      failure_rate_(std::clamp(options.failure_rate, 0.0, 1.0)),
      speed_(std::max(0.1, options.speed)),
      latency_scale_(std::max(0.0, options.latency_scale)),
      clock_(options.clock ? std::move(options.clock) : real_wait_clock()),
      rng_(options.seed),
      vpcs_(sim::SEED_VPCS),
      subnets_(sim::SEED_SUBNETS),
      sgs_(sim::SEED_SGS),
      key_pairs_{sim::SEED_KEY_PAIR} {}

// ---- shared machinery ------------------------------------------------------

void SimulatedAWS::journal(const std::string& entry) {
  Lock lock(lock_);
  api_calls_.push_back(local_hms(now_epoch()) + " " + entry);
}

void SimulatedAWS::pause(double seconds) const { clock_->sleep(seconds * latency_scale_); }

std::string SimulatedAWS::next_id(const std::string& prefix, const std::string& owner) {
  Lock lock(lock_);
  // A number may already be taken by an id adopted from a record.
  for (;;) {
    std::string id = fmt::format("{}-{:08x}", prefix, counter_++);
    if (owner_of_id_.try_emplace(id, owner).second) return id;
  }
}

SimulatedAWS::IdClaim SimulatedAWS::claim_id(const std::string& recorded, const std::string& prefix,
                                             const std::string& owner) {
  Lock lock(lock_);
  if (recorded.empty()) return {next_id(prefix, owner), true};
  const auto [entry, inserted] = owner_of_id_.try_emplace(recorded, owner);
  if (inserted) return {recorded, true};
  if (entry->second == owner) return {recorded, false};
  return {next_id(prefix, owner), true};
}

void SimulatedAWS::require_creds() const {
  if (credentials_.access_key_id.empty() || credentials_.secret_access_key.empty()) {
    throw AWSError("missing AWS credentials", "InvalidClientTokenId");
  }
}

double SimulatedAWS::random_unit() {
  Lock lock(lock_);
  return static_cast<double>(rng_() >> 11) * 0x1.0p-53;
}

int SimulatedAWS::random_between(int low, int high) {
  Lock lock(lock_);
  return std::uniform_int_distribution<int>(low, high)(rng_);
}

void SimulatedAWS::maybe_fail(const std::string& what, const std::string& message) {
  if (failure_rate_ <= 0.0) return;
  if (random_unit() < failure_rate_) {
    throw AWSError("simulated failure during " + what + ": " + message, "SimulatedFailure");
  }
}

SimulatedAWS::Tick SimulatedAWS::forward_to(const ProgressCallback& on_progress) {
  if (!on_progress) return nullptr;
  return [&on_progress](const std::string& label, double percent) { on_progress(label, percent); };
}

void SimulatedAWS::timed_wait(double simulated_seconds, const Tick& tick, const std::vector<std::string>& steps) {
  const double length = std::max(0.0, simulated_seconds / speed_);
  const double deadline = clock_->now() + length;
  const double slice = std::min(0.05, std::max(0.01, length / 40.0));
  auto step_label = [&](double percent) -> std::string {
    if (steps.empty()) return {};
    const auto n = steps.size();
    const auto index = std::min(n - 1, static_cast<std::size_t>(std::floor(percent / 100.0 * static_cast<double>(n))));
    return steps[index];
  };
  for (double now = clock_->now(); now < deadline; now = clock_->now()) {
    if (stop_.is_set()) throw AWSError(CANCELLED_MESSAGE, CODE_CANCELLED);
    if (tick) {
      const double percent = std::min(99.0, (length - (deadline - now)) / length * 100.0);
      tick(step_label(percent), percent);
    }
    clock_->sleep(slice);
  }
  if (tick) tick(steps.empty() ? std::string() : steps.back(), 100.0);
}

// ---- connection test and listings -----------------------------------------

AccountInfo SimulatedAWS::test_connection() {
  journal("sts.get_caller_identity");
  pause(0.15);
  const std::string& key_id = credentials_.access_key_id;
  const std::string prefix = key_id.substr(0, 4);
  if (prefix != sim::LONG_TERM_KEY_PREFIX && prefix != sim::TEMPORARY_KEY_PREFIX) {
    throw AWSError(fmt::format("Access key ID must start with {} (long-term) or {} (temporary). Got '{}...'",
                               sim::LONG_TERM_KEY_PREFIX, sim::TEMPORARY_KEY_PREFIX,
                               key_id.empty() ? std::string("empty") : prefix),
                   "ValidationError");
  }
  if (credentials_.secret_access_key.size() < 20) {
    throw AWSError("Secret access key looks too short to be valid", "ValidationError");
  }
  if (!credentials_.session_token.empty() && prefix != sim::TEMPORARY_KEY_PREFIX) {
    throw AWSError(fmt::format("A session token was supplied but the access key ID is not a temporary ({}) key. "
                               "Temporary keys, secrets and session tokens must come from the same STS response.",
                               sim::TEMPORARY_KEY_PREFIX),
                   "ValidationError");
  }
  return AccountInfo{
      .account_id = sim::ACCOUNT_ID,
      .arn = fmt::format("arn:aws:sts::{}:assumed-role/MigrationOperator/migrator", sim::ACCOUNT_ID),
      .user_id = std::string(sim::ROLE_ID_PREFIX) + "SIMULATED:session",
      .region = credentials_.region,
      .identity_ok = true,
      .detail = "Simulated identity - no real AWS calls were made.",
  };
}

std::vector<std::string> SimulatedAWS::list_regions() {
  journal("ec2.describe_regions");
  pause(0.05);
  return sim::REGIONS;
}

std::vector<VpcInfo> SimulatedAWS::list_vpcs() {
  journal("ec2.describe_vpcs");
  pause(0.1);
  Lock lock(lock_);
  return vpcs_;
}

std::vector<SubnetInfo> SimulatedAWS::list_subnets(const std::string& vpc_id) {
  journal("ec2.describe_subnets(" + vpc_id + ")");
  pause(0.1);
  Lock lock(lock_);
  const auto found = subnets_.find(vpc_id);
  return found == subnets_.end() ? std::vector<SubnetInfo>{} : found->second;
}

std::vector<SecurityGroupInfo> SimulatedAWS::list_security_groups(const std::string& vpc_id) {
  journal("ec2.describe_security_groups(" + vpc_id + ")");
  pause(0.1);
  Lock lock(lock_);
  const auto found = sgs_.find(vpc_id);
  return found == sgs_.end() ? std::vector<SecurityGroupInfo>{} : found->second;
}

std::vector<KeyPairInfo> SimulatedAWS::list_key_pairs() {
  journal("ec2.describe_key_pairs");
  pause(0.1);
  Lock lock(lock_);
  return key_pairs_;
}

SecurityGroupInfo SimulatedAWS::create_security_group(const std::string& name, const std::string& description,
                                                      const std::string& vpc_id,
                                                      const std::vector<SecurityGroupRule>& rules) {
  journal("ec2.create_security_group");
  pause(0.2);
  if (vpc_id.empty()) throw AWSError("VpcId is required to create a security group", "InvalidParameterValue");
  SecurityGroupInfo group;
  {
    Lock lock(lock_);
    auto& groups = sgs_[vpc_id];
    const bool taken =
        std::any_of(groups.begin(), groups.end(), [&](const SecurityGroupInfo& g) { return g.name == name; });
    if (taken) {
      throw AWSError("The security group '" + name + "' already exists in " + vpc_id, "InvalidGroup.Duplicate");
    }
    group = SecurityGroupInfo{next_id("sg-0sim"), name, vpc_id, description.empty() ? name : description};
    groups.push_back(group);
  }
  for (const auto& rule : rules) {
    journal(fmt::format("ec2.authorize_security_group_ingress({} {}-{} from {}{})", rule.protocol, rule.from_port,
                        rule.to_port, rule.cidr, rule.description.empty() ? "" : ", " + rule.description));
  }
  return group;
}

std::map<std::string, std::string> SimulatedAWS::create_key_pair(const std::string& name) {
  journal("ec2.create_key_pair");
  pause(0.2);
  Lock lock(lock_);
  const bool taken =
      std::any_of(key_pairs_.begin(), key_pairs_.end(), [&](const KeyPairInfo& k) { return k.name == name; });
  if (taken) throw AWSError("Key pair '" + name + "' already exists", "InvalidKeyPair.Duplicate");
  KeyPairInfo pair{name, next_id("key-0sim")};
  key_pairs_.push_back(pair);
  return {{"KeyPairId", pair.key_pair_id},
          {"KeyName", pair.name},
          {"KeyFingerprint", sim::KEY_FINGERPRINT},
          {"KeyMaterial", sim::KEY_MATERIAL}};
}

// ---- observers ---------------------------------------------------------------

std::vector<std::string> SimulatedAWS::api_calls() const {
  Lock lock(lock_);
  return api_calls_;
}

Json SimulatedAWS::source_record(const std::string& source_server_id) const {
  Lock lock(lock_);
  const auto found = sources_.find(source_server_id);
  return found == sources_.end() ? Json() : found->second;
}

Json SimulatedAWS::job_record(const std::string& job_id) const {
  Lock lock(lock_);
  const auto found = jobs_.find(job_id);
  return found == jobs_.end() ? Json() : found->second;
}

long long SimulatedAWS::object_size(const std::string& bucket, const std::string& key) const {
  Lock lock(lock_);
  const auto found = objects_.find(bucket + "/" + key);
  return found == objects_.end() ? -1 : found->second;
}

bool SimulatedAWS::mgn_initialized() const {
  Lock lock(lock_);
  return initialized_;
}

}  // namespace varnmoor
