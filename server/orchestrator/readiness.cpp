#include "orchestrator/readiness.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "provider/aws_error.h"
#include "provider/vmie_format.h"
#include "sizing/sizing.h"
#include "util/number_format.h"
#include "util/text.h"

namespace varnmoor {

namespace {

// The EC2 quotas of running On-Demand vCPUs, as Service Quotas names them.
constexpr VcpuQuota STANDARD_QUOTA{"L-1216C47A", "Running On-Demand Standard (A, C, D, H, I, M, R, T, Z) instances"};
constexpr VcpuQuota X_QUOTA{"L-7295265B", "Running On-Demand X instances"};
constexpr VcpuQuota HIGH_MEMORY_QUOTA{"L-43DA4232", "Running On-Demand High Memory instances"};

// One quota with the vCPUs counted against it: first a single wave's own sum, later the running
// total up to that wave.
struct QuotaUse {
  VcpuQuota quota;
  int vcpus = 0;
};

// Limits VM Import/Export documents for imported images:
// https://docs.aws.amazon.com/vm-import/latest/userguide/prerequisites.html (image formats: OVA, stream-optimized
// VMDK, fixed and dynamic VHD/VHDX, raw) and
// https://docs.aws.amazon.com/vm-import/latest/userguide/limitations-image-importing.html (an import of a VM with
// more than 21 volumes fails; physical-to-virtual conversions are not supported, which the plan check reports).
void add_image_warnings(const SourceServer& server, std::vector<PlanProblem>& warnings) {
  if (server.method != MigrationMethod::VMIE || server.image_path.empty()) return;  // no path: the plan check says so
  const std::string format =
      vmie_disk_format(server, std::filesystem::path(server.image_path).filename().string());
  const bool known = std::find(std::begin(VMIE_FORMATS), std::end(VMIE_FORMATS), format) != std::end(VMIE_FORMATS);
  if (!known) {
    warnings.push_back({PlanProblemKind::IMAGE_FORMAT,
                        server.hostname + ": disk image format '" + format +
                            "' is not one VM Import/Export takes (OVA, VMDK, VHD, VHDX or RAW); convert the image "
                            "(a stream-optimized VMDK, for example) or set the server's image format if the file "
                            "name misleads.",
                        false});
  }
  if (server.disks.size() > VMIE_MAX_VOLUMES) {
    warnings.push_back({PlanProblemKind::VOLUMES,
                        server.hostname + ": " + std::to_string(server.disks.size()) +
                            " disks, and VM Import/Export fails for a VM with more than " +
                            std::to_string(VMIE_MAX_VOLUMES) +
                            " volumes; detach the extra disks before exporting, or migrate the server with MGN.",
                        false});
  }
}

void add_rebuild_warning(const SourceServer& server, bool live, std::vector<PlanProblem>& warnings) {
  if (!live || server.method != MigrationMethod::EC2 || !server.run->ami_id.empty()) return;
  // No command, CSV column or window field sets a server's AMI: the project file's key is the way there is.
  warnings.push_back({PlanProblemKind::REBUILD_WITHOUT_AMI,
                      server.hostname +
                          ": a rebuild launches from an AMI and the server has none; set \"ami_id\" of the server in "
                          "the project file to the AMI to build it from, or migrate it with MGN (Method in the "
                          "window's server dialog).",
                      false});
}

// Running On-Demand vCPUs per quota code after each wave: instances launched
// by a wave keep running through the waves after it.
std::map<int, std::map<std::string_view, QuotaUse>> running_vcpus_by_wave(const std::vector<SourceServer>& servers) {
  std::map<int, std::map<std::string_view, QuotaUse>> by_wave;
  for (const auto& server : servers) {
    const auto specs = sizing::specs_of(server.target_instance_type);
    const auto quota = on_demand_vcpu_quota(server.target_instance_type);
    if (!specs || !quota) continue;  // an unknown type cannot be counted
    // try_emplace keeps an existing entry, so servers of the same wave and quota add to one sum.
    // The key is a view of the code text, which must outlive the local quota.
    QuotaUse& use = by_wave[server.wave].try_emplace(quota->code, QuotaUse{*quota}).first->second;
    use.vcpus += specs->vcpus;
  }
  std::map<std::string_view, QuotaUse> running;
  // The map iterates in ascending wave number, whatever the order of the batch. With 8 Standard
  // vCPUs in wave 1 and 4 in wave 2, wave 2 ends up holding 12.
  for (auto& [wave, uses] : by_wave) {
    for (const auto& [code, use] : uses) running.try_emplace(code, QuotaUse{use.quota}).first->second.vcpus += use.vcpus;
    // Replacing the wave's own sums with the whole running map also carries over quotas this wave
    // adds nothing to.
    uses = running;
  }
  return by_wave;
}

void add_quota_warnings(const std::vector<SourceServer>& servers, const TargetConfig& target, Provider& provider,
                        std::vector<std::string>& warnings) {
  std::map<std::string_view, std::optional<double>> quota_of;  // read once per code
  const auto started = std::chrono::steady_clock::now();
  bool unreachable = false;  // a read failed on the network: the others would wait for nothing
  for (const auto& [wave, uses] : running_vcpus_by_wave(servers)) {
    for (const auto& [code, use] : uses) {
      const std::string name(use.quota.name);
      const std::string which = name + " (" + std::string(code) + ") in " + target.region;
      auto found = quota_of.find(code);
      if (found == quota_of.end()) {
        std::optional<double> value;
        // The budget is tested before a read starts, so a read already under way is not cut short
        // and the total can exceed it.
        if (unreachable || std::chrono::steady_clock::now() - started > QUOTA_READS_BUDGET) {
          warnings.push_back("Skipped reading the account's quota of " + which + ": " +
                             (unreachable ? std::string("Service Quotas could not be reached")
                                          : "the quota reads took more than " +
                                                std::to_string(QUOTA_READS_BUDGET.count()) + " s") +
                             "; check it in the Service Quotas console before the run.");
        } else {
          try {
            value = provider.service_quota("ec2", std::string(code));
          } catch (const AWSError& error) {
            // Only a network failure stops the remaining reads; after another AWS error, such as a
            // refused request, the next code is still tried.
            unreachable = error.code() == "NetworkError";
            warnings.push_back("Could not read the account's quota of " + which + ": " + error.display() +
                               "; check it in the Service Quotas console before the run.");
          }
        }
        // An absent value is stored too, so a failed or skipped read is neither repeated nor
        // reported again in later waves.
        found = quota_of.emplace(code, value).first;
      }
      // A total equal to the quota passes. Totals never fall, so once a wave exceeds a quota, each
      // later wave in the map warns as well: with a quota of 32, waves adding 24, 16 and 2 give
      // 24, 40 and 42, and the last two warn.
      if (!found->second || use.vcpus <= *found->second) continue;
      warnings.push_back("Wave " + std::to_string(wave) + ": with its instances the plan runs " +
                         std::to_string(use.vcpus) + " vCPUs of " + name + ", above the account's quota of " + format_general(*found->second) + " (" +
                         std::string(code) + " in " + target.region +
                         "; instances already running count too), so launches would fail; request an increase in "
                         "Service Quotas, or plan smaller instance types or fewer servers per wave.");
    }
  }
}

}  // namespace

// By the family's leading letters, as the quotas' names list them.
std::optional<VcpuQuota> on_demand_vcpu_quota(std::string_view instance_type) {
  const std::string_view family = sizing::family_of(instance_type);
  if (family.empty() || !std::isalpha(static_cast<unsigned char>(family[0]))) return std::nullopt;
  if (family.starts_with("u-") || family.starts_with("u7")) return HIGH_MEMORY_QUOTA;
  switch (ascii_lower(family[0])) {
    case 'x':
      return X_QUOTA;
    case 'a': case 'c': case 'd': case 'h': case 'i': case 'm': case 'r': case 't': case 'z':
      // Inf, DL, HPC and Mac instances have quotas of their own.
      for (const std::string_view own : {"inf", "dl", "hpc", "mac"}) {
        if (family.starts_with(own)) return std::nullopt;
      }
      return STANDARD_QUOTA;
    default:
      return std::nullopt;
  }
}

std::vector<PlanProblem> readiness_warnings(const std::vector<SourceServer>& servers, const Provider& provider) {
  std::vector<PlanProblem> warnings;
  const bool live = !provider.is_simulated();
  for (const auto& server : servers) {
    add_image_warnings(server, warnings);
    add_rebuild_warning(server, live, warnings);
  }
  return warnings;
}

std::vector<std::string> quota_warnings(const std::vector<SourceServer>& servers, const TargetConfig& target,
                                        Provider& provider) {
  std::vector<std::string> warnings;
  // A simulated provider gets no quota reads, so the result is then empty.
  if (!provider.is_simulated()) add_quota_warnings(servers, target, provider, warnings);
  return warnings;
}

}  // namespace varnmoor
