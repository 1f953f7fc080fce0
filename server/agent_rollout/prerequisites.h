// The prerequisite check of the replication agent on one source host: the
// script that gathers the facts (a shell script for Linux, PowerShell for
// Windows) and the verdict on them against the installer's documented needs.
//
// The scripts only read: they install nothing and send nothing to AWS. They
// carry no secret, so they may be logged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent_rollout/host_facts.h"

namespace varnmoor::agent_rollout {

// What the installer needs on the host (the AWS Replication Agent's documented minimums).
inline constexpr std::uint64_t MIN_FREE_ROOT_KB = 2ull * 1024 * 1024;    // 2 GB on /
inline constexpr std::uint64_t MIN_FREE_TMP_KB = 512ull * 1024;          // 0.5 GB on /tmp
inline constexpr std::uint64_t MIN_FREE_SYSTEM_KB = 2ull * 1024 * 1024;  // 2 GB on the Windows system drive
inline constexpr std::uint64_t MIN_FREE_MEMORY_KB = 300ull * 1024;       // 300 MB

// A TCP endpoint the host must reach on its own.
struct ServiceEndpoint {
  std::string host;
  int port = 443;
  std::string label() const;  // "host:port", brackets around an IPv6 address
};

// The endpoints the agent talks to: the configured endpoint where one is set
// (its host and port), else the region's MGN and S3 endpoints on 443.
std::vector<ServiceEndpoint> agent_service_endpoints(const std::string& region,
                                                     const std::optional<std::string>& endpoint_url);

struct CheckSettings {
  std::vector<ServiceEndpoint> endpoints;
  std::string installer_url;  // the installer file, tried from the host
};

std::string linux_check_script(const CheckSettings& settings);
std::string windows_check_script(const CheckSettings& settings);

struct PrerequisiteResult {
  std::string name;    // "login", "root", "disk /", "443 mgn.eu-west-1.amazonaws.com:443", ...
  bool passed = false;
  std::string detail;  // what was found, and what to do when it falls short
};

// One result per prerequisite, in a fixed order. A fact the host did not report fails its check.
std::vector<PrerequisiteResult> evaluate_prerequisites(const HostFacts& facts, bool windows,
                                                       const CheckSettings& settings);

bool all_passed(const std::vector<PrerequisiteResult>& results);

// "root: fails (...); disk /tmp: fails (...)" for the failed ones.
std::string failed_summary(const std::vector<PrerequisiteResult>& results);

// Text quoted into a POSIX shell script / a PowerShell script as one literal.
std::string shell_quoted(const std::string& text);
std::string powershell_quoted(const std::string& text);

}  // namespace varnmoor::agent_rollout
