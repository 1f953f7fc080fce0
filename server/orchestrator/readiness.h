// Readiness: what in a plan would let a run start and then fail or stall,
// told as warnings that name the server (or wave) and what to do. None of them
// blocks a run: each rests on what the project says, which may be out of date.
//
// The checks: a VM Import/Export image in a format the service does not take,
// or of more volumes than it imports; a rebuild without an AMI on the live
// account (the live backend never chooses one); and, on the live account, a
// wave after which the plan's instances would run more On-Demand vCPUs of one
// quota class than the account's quota allows.
//
// readiness_warnings asks the account nothing: the engine's plan check adds
// them to its problems. quota_warnings reads the live account's quotas (one
// request per quota class the plan uses, kept by the backend afterwards), so
// it runs only where the operator has asked for the account: when a run
// starts (the engine logs them with the plan's warnings) and in an explicit
// live check (varnmoor-cli validate --live, the window's "Validate plan" in
// live mode). Both run on the driver's thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"
#include "models/source_server.h"
#include "orchestrator/plan_problem.h"
#include "provider/provider.h"

namespace varnmoor {

// An EC2 quota of running On-Demand vCPUs and the instance families it counts.
struct VcpuQuota {
  std::string_view code;  // Service Quotas code, service "ec2"
  std::string_view name;  // the quota's name in Service Quotas
};

// The quota that counts instances of `instance_type`; absent for a family no
// quota here covers (GPU, FPGA, Mac and the like) or a name without a family.
std::optional<VcpuQuota> on_demand_vcpu_quota(std::string_view instance_type);

// Image formats VM Import/Export takes, as the import names them.
inline constexpr std::string_view VMIE_FORMATS[] = {"OVA", "VMDK", "VHD", "VHDX", "RAW"};
// Most volumes one VM import takes.
inline constexpr std::size_t VMIE_MAX_VOLUMES = 21;

// The warnings about images and rebuilds, per server in the order given; none
// of them blocking. `provider` is only asked whether it is simulated.
std::vector<PlanProblem> readiness_warnings(const std::vector<SourceServer>& servers, const Provider& provider);

// All quota reads of one check together get this long. They are advisory:
// once the budget is spent, or once Service Quotas could not be reached, the
// remaining reads are skipped with a warning instead of holding up the run.
inline constexpr std::chrono::seconds QUOTA_READS_BUDGET{5};

// On a live account, one warning per wave (ascending) after which the plan's
// instances run more vCPUs of a quota class than the account's quota, and one
// per quota that could not be read or was skipped. Nothing on the simulated
// account.
std::vector<std::string> quota_warnings(const std::vector<SourceServer>& servers, const TargetConfig& target,
                                        Provider& provider);

}  // namespace varnmoor
