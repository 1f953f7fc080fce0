#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sizing/sizing.h"

namespace varnmoor::sizing {
namespace {

struct RightSizeCase {
  int cpus;
  double ram_gib;
  std::vector<std::string> families;
  double headroom;
  const char* expected;
};

TEST(RightSize, PicksTheFirstFittingTypeByFamilyPreferenceThenSize) {
  const RightSizeCase cases[] = {
      {2, 4, {}, 1.0, "m6i.large"},
      {0, 0, {}, 1.0, "m6i.large"},           // needs of 1 vCPU and 0.5 GiB
      {-3, -1, {}, 1.0, "m6i.large"},
      {3, 8, {}, 1.0, "m6i.xlarge"},          // vCPU need rounds up to the next size
      {2, 8.01, {}, 1.0, "m6i.xlarge"},
      {8, 64, {}, 1.0, "m6i.4xlarge"},        // family order outweighs a smaller r6i
      {64, 256, {}, 1.0, "m6i.16xlarge"},
      {65, 8, {}, 1.0, "m5.24xlarge"},        // no m6i has 65 vCPUs
      {8, 300, {}, 1.0, "m5.24xlarge"},       // too big for any m6i
      {8, 400, {}, 1.0, "r5.16xlarge"},       // too big for m6i, m5, m7i, r6i
      {4, 600, {}, 1.0, "r5.24xlarge"},
      {100, 8, {}, 1.0, "u-6tb1.56xlarge"},   // nothing in the families: fallback
      {4, 1000, {}, 1.0, "u-6tb1.56xlarge"},  // x2idn is never picked by default
      {2, 8, {}, 1.25, "m6i.xlarge"},         // headroom scales memory only
      {16, 64, {}, 1.25, "m6i.8xlarge"},
      {4, 8, {"c5"}, 1.0, "c5.xlarge"},
      {1, 0, {"t3"}, 1.0, "t3.nano"},
      {4, 8, {"c5", "m5"}, 1.0, "c5.xlarge"},
      {4, 64, {"c5", "m5"}, 1.0, "c5.9xlarge"},
      {4, 200, {"c5", "m5"}, 1.0, "m5.16xlarge"},  // no c5 has the memory
      {4, 8, {"nosuch"}, 1.0, "u-6tb1.56xlarge"},
      {64, 1024, {"x2idn"}, 1.0, "x2idn.16xlarge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cpus << " vCPU, " << c.ram_gib << " GiB, headroom " << c.headroom);
    EXPECT_EQ(right_size(c.cpus, c.ram_gib, {c.families, c.headroom}), c.expected);
  }
}

TEST(RightSize, AlwaysGivesACatalogueTypeThatFitsWhenOneExists) {
  for (int cpus : {1, 2, 3, 5, 9, 17, 33, 49, 72, 96, 128, 224}) {
    for (double ram : {0.5, 3.0, 7.5, 15.0, 33.0, 100.0, 500.0, 2000.0, 6144.0}) {
      const std::string chosen = right_size(cpus, ram);
      const auto specs = specs_of(chosen);
      ASSERT_TRUE(specs) << chosen;
      EXPECT_GE(specs->vcpus, cpus) << chosen;
      EXPECT_GE(specs->memory_gib, ram) << chosen;
      const auto family = family_of(chosen);
      EXPECT_TRUE(family == "u-6tb1" ||
                  std::find(PREFERRED_FAMILIES.begin(), PREFERRED_FAMILIES.end(), family) != PREFERRED_FAMILIES.end())
          << chosen;
    }
  }
}

TEST(MonthlyEstimate, AddsDiskPriceAndRoundsToCentsHalfEven) {
  struct Case {
    const char* type;
    double disk_gb;
    const char* disk_type;
    double expected;
  } cases[] = {
      {"m5.large", 100, "gp3", 78.08},
      {"m5.large", 100, "gp2", 80.08},
      {"m5.large", 100, "GP2", 78.08},  // only "gp2" exactly switches the price
      {"m5.large", -5, "gp3", 70.08},
      {"m5.large", 0, "gp3", 70.08},
      {"no.such", 50, "gp3", 4.0},
      {"t3.nano", 0, "gp3", 3.8},        // 3.796
      {"t3.nano", 0.0625, "gp3", 3.8},   // 3.801 rounds down
      {"u-6tb1.56xlarge", 1200, "gp3", 40954.1},
      {"m6i.large", 1200, "gp3", 166.08},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.disk_gb << " " << c.disk_type);
    EXPECT_DOUBLE_EQ(monthly_estimate(c.type, c.disk_gb, c.disk_type), c.expected);
  }
  EXPECT_DOUBLE_EQ(monthly_estimate("m5.large", 100), 78.08);
}

TEST(MonthlyEstimate, ExactTiesGoToTheEvenCent) {
  // 0.125 and 0.375 are exact in binary: ties at the third decimal.
  EXPECT_DOUBLE_EQ(monthly_estimate("no.such", 1.5625, "gp3"), 0.12);  // 0.125
  EXPECT_DOUBLE_EQ(monthly_estimate("no.such", 4.6875, "gp3"), 0.38);  // 0.375
}

TEST(Catalogue, HoldsFiftyDistinctPricedTypesAndListsThemInCharacterOrder) {
  const auto types = all_instance_types();
  ASSERT_EQ(types.size(), 50u);
  EXPECT_EQ(std::set<std::string>(types.begin(), types.end()).size(), 50u);
  EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
  EXPECT_LT(std::find(types.begin(), types.end(), "c5.18xlarge"), std::find(types.begin(), types.end(), "c5.2xlarge"));
  EXPECT_LT(std::find(types.begin(), types.end(), "t3.2xlarge"), std::find(types.begin(), types.end(), "t3.large"));
  for (const auto& entry : catalogue()) {
    EXPECT_GT(entry.hourly_usd, 0.0) << entry.name;
    EXPECT_EQ(hourly_usd(entry.name), entry.hourly_usd);
  }
  EXPECT_EQ(catalogue().front().name, "t3.nano");
  EXPECT_EQ(catalogue().back().name, "u-6tb1.56xlarge");
}

TEST(Catalogue, SpecsAndSummaries) {
  EXPECT_EQ(specs_of("r5.large"), (InstanceSpecs{2, 16.0, "memory optimised"}));
  EXPECT_FALSE(specs_of("m5.huge"));
  EXPECT_FALSE(hourly_usd(""));
  EXPECT_EQ(plan_summary("m5.large"), "m5.large (2 vCPU / 8 GiB - general purpose)");
  EXPECT_EQ(plan_summary("t3.nano"), "t3.nano (2 vCPU / 0.5 GiB - burstable general purpose)");
  EXPECT_EQ(plan_summary("u-6tb1.56xlarge"), "u-6tb1.56xlarge (224 vCPU / 6144 GiB - bare metal high memory)");
  EXPECT_EQ(plan_summary("m5.huge"), "m5.huge");
  EXPECT_EQ(family_of("m6i.large"), "m6i");
  EXPECT_EQ(family_of("u-6tb1.56xlarge"), "u-6tb1");
  EXPECT_EQ(size_suffix_of("u-6tb1.56xlarge"), "56xlarge");
}

TEST(FamilyForOs, OnlyMacSystemsGetANote) {
  EXPECT_EQ(family_for_os("macOS Ventura"), "mac1/mac2 (dedicated host required)");
  EXPECT_EQ(family_for_os("MAC OS X"), "mac1/mac2 (dedicated host required)");
  EXPECT_FALSE(family_for_os("Ubuntu Server"));
  EXPECT_FALSE(family_for_os(""));
}

}  // namespace
}  // namespace varnmoor::sizing
