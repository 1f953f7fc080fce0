#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "util/clock.h"

namespace varnmoor {
namespace {

// Times come from project files and AWS answers too: any double must give a
// text, the ones beyond four-digit years the nearest of them.
TEST(Clock, AnyTimeGivesATextWithinFourDigitYears) {
  const struct {
    double epoch;
    const char* utc;
  } cases[] = {
      {0.0, "1970-01-01T00:00:00Z"},
      {1765800000.9, "2025-12-15T12:00:00Z"},
      {253402300799.0, "9999-12-31T23:59:59Z"},
      {1e131, "9999-12-31T23:59:59Z"},
      {std::numeric_limits<double>::infinity(), "9999-12-31T23:59:59Z"},
      {-1e308, "0001-01-01T00:00:00Z"},
      {-55818028573.0, "0201-03-14T00:03:47Z"},  // years before 1000 keep their four digits
      {std::nan(""), "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utc_iso8601(c.epoch), c.utc) << c.epoch;
    EXPECT_EQ(local_hms(c.epoch).size(), 8u) << c.epoch;
    EXPECT_FALSE(local_date_time(c.epoch).empty()) << c.epoch;
  }
}

// AWS writes times in several ISO 8601 forms; anything else is no time.
TEST(Clock, ReadsTheTimesAwsWritesAndNothingElse) {
  const struct {
    const char* text;
    std::optional<double> epoch;
  } cases[] = {
      {"2025-12-15T12:00:00Z", 1765800000.0},
      {"2025-12-15T12:00:00.250Z", 1765800000.25},
      {"2025-12-15T14:00:00+02:00", 1765800000.0},
      {"2025-12-15T11:30:00-0030", 1765800000.0},
      {"2025-12-15T12:00:00UTC", 1765800000.0},  // older sign-on caches
      {"2025-12-15T12:00:00UTCx", std::nullopt},
      {"1970-01-01T00:00:00Z", 0.0},
      {"2024-02-29T00:00:00Z", 1709164800.0},
      {"2025-12-15T12:00:00", std::nullopt},   // no zone: whose clock?
      {"2025-13-15T12:00:00Z", std::nullopt},
      {"2025-12-15T24:00:00Z", std::nullopt},
      {"2025-12-15T12:00:00.Z", std::nullopt},
      {"2025-12-15T12:00:00Zjunk", std::nullopt},
      {"1765800000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_utc_iso8601(c.text), c.epoch) << c.text;
}

// What the writer gives, the reader takes back (found by aws_time_fuzz with a year before 1000).
TEST(Clock, WrittenTimesReadBack) {
  for (const double epoch : {0.0, 1765800000.0, -55818028573.0, -62135596800.0, 253402300799.0}) {
    EXPECT_EQ(parse_utc_iso8601(utc_iso8601(epoch)), epoch) << utc_iso8601(epoch);
  }
}

}  // namespace
}  // namespace varnmoor
