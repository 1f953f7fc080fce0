#include "sizing/sizing.h"

#include <algorithm>

#include "util/number_format.h"
#include "util/text.h"

namespace varnmoor::sizing {

namespace {

constexpr std::string_view kBurstable = "burstable general purpose";
constexpr std::string_view kGeneral = "general purpose";
constexpr std::string_view kIceLake = "general purpose (Intel Ice Lake)";
constexpr std::string_view kSapphire = "general purpose (Intel Sapphire Rapids)";
constexpr std::string_view kMemory = "memory optimised";
constexpr std::string_view kMemoryIceLake = "memory optimised (Intel Ice Lake)";
constexpr std::string_view kCompute = "compute optimised";
constexpr std::string_view kComputeIceLake = "compute optimised (Intel Ice Lake)";
constexpr std::string_view kHighMemory = "high memory";

constexpr InstanceType kCatalogue[] = {
    {"t3.nano", 2, 0.5, kBurstable, 0.0052},
    {"t3.micro", 2, 1, kBurstable, 0.0104},
    {"t3.small", 2, 2, kBurstable, 0.0208},
    {"t3.medium", 2, 4, kBurstable, 0.0416},
    {"t3.large", 2, 8, kBurstable, 0.0832},
    {"t3.xlarge", 4, 16, kBurstable, 0.1664},
    {"t3.2xlarge", 8, 32, kBurstable, 0.3328},
    {"m5.large", 2, 8, kGeneral, 0.096},
    {"m5.xlarge", 4, 16, kGeneral, 0.192},
    {"m5.2xlarge", 8, 32, kGeneral, 0.384},
    {"m5.4xlarge", 16, 64, kGeneral, 0.768},
    {"m5.8xlarge", 32, 128, kGeneral, 1.536},
    {"m5.12xlarge", 48, 192, kGeneral, 2.304},
    {"m5.16xlarge", 64, 256, kGeneral, 3.072},
    {"m5.24xlarge", 96, 384, kGeneral, 4.608},
    {"m6i.large", 2, 8, kIceLake, 0.096},
    {"m6i.xlarge", 4, 16, kIceLake, 0.192},
    {"m6i.2xlarge", 8, 32, kIceLake, 0.384},
    {"m6i.4xlarge", 16, 64, kIceLake, 0.768},
    {"m6i.8xlarge", 32, 128, kIceLake, 1.536},
    {"m6i.16xlarge", 64, 256, kIceLake, 3.072},
    {"m7i.large", 2, 8, kSapphire, 0.1008},
    {"m7i.xlarge", 4, 16, kSapphire, 0.2016},
    {"m7i.2xlarge", 8, 32, kSapphire, 0.4032},
    {"m7i.4xlarge", 16, 64, kSapphire, 0.8064},
    {"r5.large", 2, 16, kMemory, 0.126},
    {"r5.xlarge", 4, 32, kMemory, 0.252},
    {"r5.2xlarge", 8, 64, kMemory, 0.504},
    {"r5.4xlarge", 16, 128, kMemory, 1.008},
    {"r5.8xlarge", 32, 256, kMemory, 2.016},
    {"r5.12xlarge", 48, 384, kMemory, 3.024},
    {"r5.16xlarge", 64, 512, kMemory, 4.032},
    {"r5.24xlarge", 96, 768, kMemory, 6.048},
    {"r6i.2xlarge", 8, 64, kMemoryIceLake, 0.504},
    {"r6i.4xlarge", 16, 128, kMemoryIceLake, 1.008},
    {"r6i.8xlarge", 32, 256, kMemoryIceLake, 2.016},
    {"c5.large", 2, 4, kCompute, 0.085},
    {"c5.xlarge", 4, 8, kCompute, 0.17},
    {"c5.2xlarge", 8, 16, kCompute, 0.34},
    {"c5.4xlarge", 16, 32, kCompute, 0.68},
    {"c5.9xlarge", 36, 72, kCompute, 1.53},
    {"c5.18xlarge", 72, 144, kCompute, 3.06},
    {"c6i.2xlarge", 8, 16, kComputeIceLake, 0.34},
    {"c6i.4xlarge", 16, 32, kComputeIceLake, 0.68},
    {"c6i.9xlarge", 36, 72, kComputeIceLake, 1.53},
    {"c6i.18xlarge", 72, 144, kComputeIceLake, 3.06},
    {"x2idn.16xlarge", 64, 1024, kHighMemory, 6.669},
    {"x2idn.24xlarge", 96, 1536, kHighMemory, 10.004},
    {"x2idn.32xlarge", 128, 2048, kHighMemory, 13.338},
    {"u-6tb1.56xlarge", 224, 6144, "bare metal high memory", 55.97},
};

const InstanceType* find(std::string_view name) {
  for (const auto& entry : kCatalogue) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// The entry with the most memory, ties to more vCPUs: the fallback when no
// type of the wanted families is big enough.
const InstanceType& largest() {
  return *std::max_element(std::begin(kCatalogue), std::end(kCatalogue), [](const auto& a, const auto& b) {
    if (a.memory_gib != b.memory_gib) return a.memory_gib < b.memory_gib;
    return a.vcpus < b.vcpus;
  });
}

}  // namespace

std::span<const InstanceType> catalogue() { return kCatalogue; }

std::optional<InstanceSpecs> specs_of(std::string_view instance_type) {
  const InstanceType* entry = find(instance_type);
  if (!entry) return std::nullopt;
  return InstanceSpecs{entry->vcpus, entry->memory_gib, std::string(entry->description)};
}

std::optional<double> hourly_usd(std::string_view instance_type) {
  const InstanceType* entry = find(instance_type);
  if (!entry) return std::nullopt;
  return entry->hourly_usd;
}

std::vector<std::string> all_instance_types() {
  std::vector<std::string> names;
  for (const auto& entry : kCatalogue) names.emplace_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string_view family_of(std::string_view instance_type) {
  return instance_type.substr(0, instance_type.find('.'));
}

std::string_view size_suffix_of(std::string_view instance_type) {
  const auto dot = instance_type.rfind('.');
  return dot == std::string_view::npos ? instance_type : instance_type.substr(dot + 1);
}

std::string right_size(int cpus, double ram_gib, const RightSizeOptions& options) {
  const int vcpu_need = std::max(cpus, 1);
  const double memory_need = std::max(ram_gib, 0.5) * options.headroom;

  std::vector<std::string_view> families;
  if (options.families.empty()) {
    families.assign(PREFERRED_FAMILIES.begin(), PREFERRED_FAMILIES.end());
  } else {
    families.assign(options.families.begin(), options.families.end());
  }
  auto rank_of = [&](std::string_view family) -> std::size_t {
    return static_cast<std::size_t>(std::find(families.begin(), families.end(), family) - families.begin());
  };

  const InstanceType* best = nullptr;
  std::size_t best_rank = 0;
  for (const auto& entry : kCatalogue) {
    const std::size_t rank = rank_of(family_of(entry.name));
    if (rank == families.size() || entry.vcpus < vcpu_need || entry.memory_gib < memory_need) continue;
    const bool better = !best || rank < best_rank ||
                        (rank == best_rank && (entry.vcpus < best->vcpus ||
                                               (entry.vcpus == best->vcpus && entry.memory_gib < best->memory_gib)));
    if (better) {
      best = &entry;
      best_rank = rank;
    }
  }
  return std::string(best ? best->name : largest().name);
}

std::optional<std::string> family_for_os(std::string_view os_name) {
  if (ascii_lower(os_name).find("mac") != std::string::npos) return "mac1/mac2 (dedicated host required)";
  return std::nullopt;
}

double monthly_estimate(std::string_view instance_type, double disk_gb, std::string_view disk_type) {
  const double hourly = hourly_usd(instance_type).value_or(0.0);
  const double per_gb = disk_type == "gp2" ? EBS_GP2_PER_GB_MONTH : EBS_GP3_PER_GB_MONTH;
  return round_half_even(hourly * HOURS_PER_MONTH + std::max(disk_gb, 0.0) * per_gb, 2);
}

std::string plan_summary(std::string_view instance_type) {
  const InstanceType* entry = find(instance_type);
  if (!entry) return std::string(instance_type);
  return std::string(entry->name) + " (" + std::to_string(entry->vcpus) + " vCPU / " +
         format_general(entry->memory_gib) + " GiB - " + std::string(entry->description) + ")";
}

}  // namespace varnmoor::sizing
