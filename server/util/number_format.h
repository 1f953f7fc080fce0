// Number texts shared by files, tables and log lines.
#pragma once

#include <string>

namespace varnmoor {

// Shortest text that reads back to the same double, keeping ".0" on whole
// values ("4.0", "0.1", "1e+16"), as the JSON writer prints reals.
std::string format_real(double value);

// The general numeric form: at most `precision` significant digits, no trailing
// zeros or point, exponent only below 1e-4 or from 10^precision up ("16", "120.5").
std::string format_general(double value, int precision = 6);

// `value` rounded to `decimals` places from its exact binary value, a tie going
// to the even digit (10.25 -> 10.2, 0.35 -> 0.3 because 0.35 is just below).
double round_half_even(double value, int decimals);

// Fixed-point text with `decimals` places, rounded like round_half_even.
std::string format_fixed(double value, int decimals);

}  // namespace varnmoor
