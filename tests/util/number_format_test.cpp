/*
 * Compares format_real with Python's repr over more than 300000 doubles, then pins the borders of
 * its forms and the output of format_grouped in small tables. The doubles go to Python as the
 * hexadecimal digits of their bits, and one line comes back for each, in the same order. The two
 * lists are then walked in step, so a lost line would shift all later comparisons.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "python_peer.h"
#include "util/number_format.h"

namespace varnmoor {
namespace {

// Doubles where the shortest form is easy to get wrong: every bit pattern,
// clock readings with microseconds, short decimals at every scale, the
// neighbours of powers of ten (where the plain and exponent forms meet) and
// whole numbers around 1e15 to 1e17.
std::vector<double> awkward_doubles() {
  // The seed is fixed and the numbers are reduced with % instead of a library distribution, whose
  // results may differ between standard libraries, so a failure can be repeated.
  std::mt19937_64 random(20240905);
  std::vector<double> values = {0.0, -0.0, 4.0, 0.1, 100.0, 1e16, 1e15, 1e-4, 1e-5, 1725492219.352651,
                                std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
  for (int i = 0; i < 100000; ++i) {
    const double value = std::bit_cast<double>(random());
    // Infinities and NaN are left out because format_real writes them as null, unlike Python.
    // About one bit pattern in 2048 is dropped.
    if (std::isfinite(value)) values.push_back(value);
  }
  for (int i = 0; i < 100000; ++i) {
    const auto seconds = double(1600000000 + random() % 300000000);
    const auto micros = double(random() % 1000000);
    values.push_back(seconds + micros / 1e6);
  }
  for (int i = 0; i < 60000; ++i) {
    // Up to 17 digits, as many as it takes to tell any two doubles apart, with exponents from -25
    // to 25. Three digits and exponent -4 could give 472e-4, which is 0.0472.
    const int digits = 1 + int(random() % 17);
    const int exponent = int(random() % 51) - 25;
    std::string text = std::to_string(1 + random() % 9);
    for (int d = 1; d < digits; ++d) text += char('0' + random() % 10);
    text += "e" + std::to_string(exponent);
    values.push_back((i % 2 ? -1 : 1) * std::strtod(text.c_str(), nullptr));
  }
  for (int power = -12; power <= 22; ++power) {
    double value = std::pow(10.0, power);
    double up = value, down = value;
    // Takes 200 neighbouring doubles on either side of the power; the assignments inside push_back
    // move up and down one step further each time.
    for (int step = 0; step < 200; ++step) {
      values.push_back(up = std::nextafter(up, INFINITY));
      values.push_back(down = std::nextafter(down, 0.0));
    }
    values.push_back(value);
  }
  for (int i = 0; i < 40000; ++i) values.push_back(double(1'000'000'000'000'000ULL + random() % 99'000'000'000'000'000ULL));
  return values;
}

TEST(FormatReal, WritesWhatPythonsReprWrites) {
  const std::vector<double> values = awkward_doubles();
  std::string bits;
  // 16 digits, the line break and the closing zero need 18 bytes.
  char line[24];
  for (double value : values) {
    std::snprintf(line, sizeof line, "%016llx\n", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    bits += line;
  }
  // The digits run from the highest byte down, which is what '>d' unpacks on any machine: 4.0
  // travels as 4010000000000000.
  const std::string reference = testing::run_python(
      "import struct, sys\n"
      "sys.stdout.write(''.join(repr(struct.unpack('>d', bytes.fromhex(h))[0]) + '\\n' for h in sys.stdin.read().split()))\n",
      bits);
  std::istringstream python(reference);
  std::string expected;
  std::size_t compared = 0, differing = 0;
  for (double value : values) {
    ASSERT_TRUE(std::getline(python, expected)) << "Python wrote fewer lines than values";
    ++compared;
    const std::string ours = format_real(value);
    // All differences are counted but only the first ten are printed, so a broken formatter does
    // not flood the log.
    if (ours != expected && ++differing <= 10) ADD_FAILURE() << "ours " << ours << ", Python " << expected;
  }
  EXPECT_EQ(differing, 0u);
  // Guards against a list of values that has quietly shrunk.
  EXPECT_GT(compared, 300000u);
  std::printf("compared %zu doubles with Python's repr\n", compared);
}

// The plain form covers sizes from 0.0001 up to, but not including, 1e16. 9999999999999998.0 is
// the last double below that border.
TEST(FormatReal, PlainAndExponentFormsMeetWherePythonsDo) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {4.0, "4.0"},
      {1725492219.352651, "1725492219.352651"},  // not ...3526509
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {-0.0, "-0.0"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_real(c.value), c.text);
}

// Commas must be placed after rounding: 999.5 has three whole digits but becomes 1,000. The sign
// does not count as a digit, so -999 gets no comma, and 1e21 is beyond any 64-bit integer.
TEST(FormatGrouped, PutsCommasBetweenThousandsOfTheRoundedValue) {
  const struct {
    double value;
    int decimals;
    const char* expected;
  } cases[] = {
      {0.0, 0, "0"},           {999.4, 0, "999"},         {999.5, 0, "1,000"},  // a tie goes to the even digit
      {1234.0, 0, "1,234"},    {1234567.891, 2, "1,234,567.89"}, {-12000.5, 1, "-12,000.5"},
      {-999.0, 0, "-999"},     {100000.0, 0, "100,000"},  {1e21, 0, "1,000,000,000,000,000,000,000"},
      {INFINITY, 0, "inf"},    {-INFINITY, 0, "-inf"},    {NAN, 0, "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_grouped(c.value, c.decimals), c.expected) << c.value;
}

}  // namespace
}  // namespace varnmoor
