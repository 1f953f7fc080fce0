// Result records of the provider operations: plain values the backends fill.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varnmoor {

struct AccountInfo {
  std::string account_id;
  std::string arn;
  std::string user_id;
  std::string region;
  bool identity_ok = false;
  std::string detail;
  bool operator==(const AccountInfo&) const = default;
};

// An MGN launch job (test or cutover).
struct JobInfo {
  std::string job_id;
  std::string kind;
  std::string status;
  std::vector<std::string> servers;
  std::string created;
  std::string message;
  double progress = 0.0;
  std::vector<std::string> instances;
  bool operator==(const JobInfo&) const = default;
};

// The launch MGN last started for a source server, as its life cycle records
// it (lastTest.initiated or lastCutover.initiated).
// The life-cycle states an operator may set on an MGN source server by hand
// (ChangeServerLifeCycleState), moving it between a test and its cutover.
enum class MgnReadiness { READY_FOR_TEST, READY_FOR_CUTOVER };

// The service's own name of the state ("READY_FOR_TEST", "READY_FOR_CUTOVER").
inline const char* mgn_state_name(MgnReadiness state) {
  return state == MgnReadiness::READY_FOR_TEST ? "READY_FOR_TEST" : "READY_FOR_CUTOVER";
}

struct LaunchStarted {
  std::string job_id;
  std::optional<double> api_call_at;  // seconds since the epoch; absent when unreadable
  bool operator==(const LaunchStarted&) const = default;
};

// A VM Import/Export image import.
struct ImportTaskInfo {
  std::string task_id;
  std::string status;
  double progress = 0.0;
  std::string ami_id;
  std::string snapshot_id;
  std::string message;
  long long size_bytes = 0;
  bool operator==(const ImportTaskInfo&) const = default;
};

struct VpcInfo {
  std::string vpc_id;
  std::string cidr;
  std::string name;
  bool is_default = false;  // the account's default VPC ("default" is a C++ keyword)
  bool operator==(const VpcInfo&) const = default;
};

struct SubnetInfo {
  std::string subnet_id;
  std::string vpc_id;
  std::string cidr;
  std::string az;
  std::string name;
  int free_ips = 0;
  bool operator==(const SubnetInfo&) const = default;
};

struct SecurityGroupInfo {
  std::string group_id;
  std::string name;
  std::string vpc_id;
  std::string description;
  bool operator==(const SecurityGroupInfo&) const = default;
};

struct KeyPairInfo {
  std::string name;
  std::string key_pair_id;
  bool operator==(const KeyPairInfo&) const = default;
};

struct InstanceInfo {
  std::string instance_id;
  std::string state;
  std::string instance_type;
  std::string private_ip;
  std::string public_ip;
  std::string ami_id;
  bool operator==(const InstanceInfo&) const = default;
};

// One inbound rule of a new security group.
struct SecurityGroupRule {
  std::string protocol = "tcp";
  int from_port = 0;
  int to_port = 0;
  std::string cidr;
  std::string description;  // empty for none
  bool operator==(const SecurityGroupRule&) const = default;
};

}  // namespace varnmoor
