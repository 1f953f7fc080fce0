// The EC2 instance catalogue with on-demand prices, right-sizing and the
// monthly cost estimate.
//
// Everything here is a pure function over fixed tables: safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnmoor::sizing {

// One catalogue entry: size, description and on-demand price in USD per hour.
struct InstanceType {
  std::string_view name;
  int vcpus;
  double memory_gib;
  std::string_view description;
  double hourly_usd;
};

struct InstanceSpecs {
  int vcpus = 0;
  double memory_gib = 0.0;
  std::string description;
  bool operator==(const InstanceSpecs&) const = default;
};

// The 50 instance types in declaration order (smallest first within a family).
std::span<const InstanceType> catalogue();

// Families right_size picks from by default, most preferred first.
inline constexpr std::array<std::string_view, 7> PREFERRED_FAMILIES{"m6i", "m5", "m7i", "r6i", "r5", "c6i", "c5"};

// EBS prices in USD per GB and month.
inline constexpr double EBS_GP3_PER_GB_MONTH = 0.08;
inline constexpr double EBS_GP2_PER_GB_MONTH = 0.1;

// Hours in the month the estimate assumes.
inline constexpr double HOURS_PER_MONTH = 730.0;

// vCPU count, memory and description of a catalogue type; absent for any other name.
std::optional<InstanceSpecs> specs_of(std::string_view instance_type);

// On-demand USD per hour of a catalogue type; absent for any other name.
std::optional<double> hourly_usd(std::string_view instance_type);

// Every catalogue name in plain character order ("c5.18xlarge" before "c5.2xlarge").
std::vector<std::string> all_instance_types();

struct RightSizeOptions {
  // Families to choose from, most preferred first; empty means PREFERRED_FAMILIES.
  std::vector<std::string> families;
  // Factor on the memory need (1.25 asks for a quarter more memory).
  double headroom = 1.0;
};

// The first type, by family preference then vCPUs then memory, with at least
// max(cpus, 1) vCPUs and max(ram_gib, 0.5) * headroom GiB; when no type of the
// families fits, the largest type of the whole catalogue (u-6tb1.56xlarge).
// Always a catalogue name.
std::string right_size(int cpus, double ram_gib, const RightSizeOptions& options = {});

// A note for operating systems that need a special family ("mac" in the name),
// otherwise absent.
std::optional<std::string> family_for_os(std::string_view os_name);

// Hourly price x 730 plus disk_gb (negative counts as 0) x the EBS price of
// `disk_type` ("gp2" exactly, otherwise gp3), rounded to cents half-to-even.
// A type not in the catalogue costs 0 per hour.
double monthly_estimate(std::string_view instance_type, double disk_gb, std::string_view disk_type = "gp3");

// "m5.large (2 vCPU / 8 GiB - general purpose)"; any other name unchanged.
std::string plan_summary(std::string_view instance_type);

// "m6i" of "m6i.large": the text before the first ".".
std::string_view family_of(std::string_view instance_type);
// "large" of "m6i.large": the text after the last ".".
std::string_view size_suffix_of(std::string_view instance_type);

}  // namespace varnmoor::sizing
