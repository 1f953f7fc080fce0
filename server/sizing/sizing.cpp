/*
 * Answers sizing questions from one fixed, compiled-in table of instance types. Lookups by name go
 * through a single linear search, and its null result becomes an empty optional, a zero hourly
 * cost or the bare name, depending on the caller. Choosing a type scans the whole table with a
 * ranking of families, then falls back to the entry with the most memory. The functions keep no
 * mutable state, so they can be called in any order.
 */
#include "sizing/sizing.h"

#include <algorithm>

#include "util/number_format.h"
#include "util/text.h"

namespace varnmoor::sizing {

namespace {

// These texts reach callers through specs_of and plan_summary, so rewording one changes what they
// return.
constexpr std::string_view BURSTABLE = "burstable general purpose";
constexpr std::string_view GENERAL = "general purpose";
constexpr std::string_view ICE_LAKE = "general purpose (Intel Ice Lake)";
constexpr std::string_view SAPPHIRE = "general purpose (Intel Sapphire Rapids)";
constexpr std::string_view MEMORY = "memory optimised";
constexpr std::string_view MEMORY_ICE_LAKE = "memory optimised (Intel Ice Lake)";
constexpr std::string_view COMPUTE = "compute optimised";
constexpr std::string_view COMPUTE_ICE_LAKE = "compute optimised (Intel Ice Lake)";
constexpr std::string_view HIGH_MEMORY = "high memory";

// Columns are name, vCPUs, memory in GiB, description and hourly price in US dollars. Names must
// stay unique, since find stops at the first match. A new row outside the wanted families can
// still change right_size's result if it has the most memory, because largest looks at every row.
constexpr InstanceType CATALOGUE[] = {
    {"t3.nano", 2, 0.5, BURSTABLE, 0.0052},
    {"t3.micro", 2, 1, BURSTABLE, 0.0104},
    {"t3.small", 2, 2, BURSTABLE, 0.0208},
    {"t3.medium", 2, 4, BURSTABLE, 0.0416},
    {"t3.large", 2, 8, BURSTABLE, 0.0832},
    {"t3.xlarge", 4, 16, BURSTABLE, 0.1664},
    {"t3.2xlarge", 8, 32, BURSTABLE, 0.3328},
    {"m5.large", 2, 8, GENERAL, 0.096},
    {"m5.xlarge", 4, 16, GENERAL, 0.192},
    {"m5.2xlarge", 8, 32, GENERAL, 0.384},
    {"m5.4xlarge", 16, 64, GENERAL, 0.768},
    {"m5.8xlarge", 32, 128, GENERAL, 1.536},
    {"m5.12xlarge", 48, 192, GENERAL, 2.304},
    {"m5.16xlarge", 64, 256, GENERAL, 3.072},
    {"m5.24xlarge", 96, 384, GENERAL, 4.608},
    {"m6i.large", 2, 8, ICE_LAKE, 0.096},
    {"m6i.xlarge", 4, 16, ICE_LAKE, 0.192},
    {"m6i.2xlarge", 8, 32, ICE_LAKE, 0.384},
    {"m6i.4xlarge", 16, 64, ICE_LAKE, 0.768},
    {"m6i.8xlarge", 32, 128, ICE_LAKE, 1.536},
    {"m6i.16xlarge", 64, 256, ICE_LAKE, 3.072},
    {"m7i.large", 2, 8, SAPPHIRE, 0.1008},
    {"m7i.xlarge", 4, 16, SAPPHIRE, 0.2016},
    {"m7i.2xlarge", 8, 32, SAPPHIRE, 0.4032},
    {"m7i.4xlarge", 16, 64, SAPPHIRE, 0.8064},
    {"r5.large", 2, 16, MEMORY, 0.126},
    {"r5.xlarge", 4, 32, MEMORY, 0.252},
    {"r5.2xlarge", 8, 64, MEMORY, 0.504},
    {"r5.4xlarge", 16, 128, MEMORY, 1.008},
    {"r5.8xlarge", 32, 256, MEMORY, 2.016},
    {"r5.12xlarge", 48, 384, MEMORY, 3.024},
    {"r5.16xlarge", 64, 512, MEMORY, 4.032},
    {"r5.24xlarge", 96, 768, MEMORY, 6.048},
    {"r6i.2xlarge", 8, 64, MEMORY_ICE_LAKE, 0.504},
    {"r6i.4xlarge", 16, 128, MEMORY_ICE_LAKE, 1.008},
    {"r6i.8xlarge", 32, 256, MEMORY_ICE_LAKE, 2.016},
    {"c5.large", 2, 4, COMPUTE, 0.085},
    {"c5.xlarge", 4, 8, COMPUTE, 0.17},
    {"c5.2xlarge", 8, 16, COMPUTE, 0.34},
    {"c5.4xlarge", 16, 32, COMPUTE, 0.68},
    {"c5.9xlarge", 36, 72, COMPUTE, 1.53},
    {"c5.18xlarge", 72, 144, COMPUTE, 3.06},
    {"c6i.2xlarge", 8, 16, COMPUTE_ICE_LAKE, 0.34},
    {"c6i.4xlarge", 16, 32, COMPUTE_ICE_LAKE, 0.68},
    {"c6i.9xlarge", 36, 72, COMPUTE_ICE_LAKE, 1.53},
    {"c6i.18xlarge", 72, 144, COMPUTE_ICE_LAKE, 3.06},
    {"x2idn.16xlarge", 64, 1024, HIGH_MEMORY, 6.669},
    {"x2idn.24xlarge", 96, 1536, HIGH_MEMORY, 10.004},
    {"x2idn.32xlarge", 128, 2048, HIGH_MEMORY, 13.338},
    {"u-6tb1.56xlarge", 224, 6144, "bare metal high memory", 55.97},
};

// The match is exact and case-sensitive. The pointer refers to the static table, so it stays valid
// for the whole run.
const InstanceType* find(std::string_view name) {
  for (const auto& entry : CATALOGUE) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// The entry with the most memory, ties to more vCPUs: the fallback when no
// type of the wanted families is big enough.
const InstanceType& largest() {
  // With the present rows this is u-6tb1.56xlarge, at 6144 GiB.
  return *std::max_element(std::begin(CATALOGUE), std::end(CATALOGUE), [](const auto& a, const auto& b) {
    if (a.memory_gib != b.memory_gib) return a.memory_gib < b.memory_gib;
    return a.vcpus < b.vcpus;
  });
}

}  // namespace

std::span<const InstanceType> catalogue() { return CATALOGUE; }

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

// The order is by character, not by size: c5.18xlarge comes before c5.2xlarge because '1' sorts
// before '2'.
std::vector<std::string> all_instance_types() {
  std::vector<std::string> names;
  for (const auto& entry : CATALOGUE) names.emplace_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Without a dot, find gives npos and substr returns the whole name.
std::string_view family_of(std::string_view instance_type) {
  return instance_type.substr(0, instance_type.find('.'));
}

std::string_view size_suffix_of(std::string_view instance_type) {
  const auto dot = instance_type.rfind('.');
  return dot == std::string_view::npos ? instance_type : instance_type.substr(dot + 1);
}

std::string right_size(int cpus, double ram_gib, const RightSizeOptions& options) {
  const int vcpu_need = std::max(cpus, 1);
  // The floor applies before the headroom, which scales memory but not vCPUs. With a headroom of
  // 1.2, a server reporting 0 GiB needs 0.6, which rules out the 0.5 GiB t3.nano.
  const double memory_need = std::max(ram_gib, 0.5) * options.headroom;

  std::vector<std::string_view> families;
  if (options.families.empty()) {
    families.assign(PREFERRED_FAMILIES.begin(), PREFERRED_FAMILIES.end());
  } else {
    families.assign(options.families.begin(), options.families.end());
  }
  // A family's rank is its position in the list, lower being preferred; an unlisted family gets
  // families.size(), which the loop below skips.
  auto rank_of = [&](std::string_view family) -> std::size_t {
    return static_cast<std::size_t>(std::find(families.begin(), families.end(), family) - families.begin());
  };

  const InstanceType* best = nullptr;
  std::size_t best_rank = 0;
  for (const auto& entry : CATALOGUE) {
    const std::size_t rank = rank_of(family_of(entry.name));
    if (rank == families.size() || entry.vcpus < vcpu_need || entry.memory_gib < memory_need) continue;
    // Family order outranks a closer fit, then fewer vCPUs win, then less memory; price plays no
    // part. For families m5, r5 and a need of 4 vCPUs and 19.2 GiB, m5.2xlarge wins although
    // r5.xlarge also fits with half the vCPUs.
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

// The returned text is a note for display, not a family that right_size could match in the table.
std::optional<std::string> family_for_os(std::string_view os_name) {
  if (ascii_lower(os_name).find("mac") != std::string::npos) return "mac1/mac2 (dedicated host required)";
  return std::nullopt;
}

// An unknown instance type adds nothing, leaving the disk cost alone. Disk types other than
// exactly "gp2" are charged at the gp3 rate, and a negative size counts as zero. Rounding happens
// once, on the sum, so the two parts don't each add a rounding error.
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
