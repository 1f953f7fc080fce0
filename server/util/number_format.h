// Number texts shared by files, tables and log lines.
#pragma once

#include <string>

namespace varnmoor {

// A real as Python's repr writes it, which is how the JSON writer prints
// reals: the shortest digits that read back to the same double; plain form
// from 1e-4 up to below 1e16, with ".0" on whole values ("4.0", "0.0001",
// "1725492219.352651", "1000000000000000.0"); exponent form otherwise, with a
// signed exponent of at least two digits ("1e+16", "1.5e-05"). Infinities and
// NaN, which JSON cannot hold, are written "null".
std::string format_real(double value);
// The same appended to `out`.
void append_real(std::string& out, double value);

// The general numeric form: at most `precision` significant digits, no trailing
// zeros or point, exponent only below 1e-4 or from 10^precision up ("16", "120.5").
std::string format_general(double value, int precision = 6);

// `value` rounded to `decimals` places from its exact binary value, a tie going
// to the even digit (10.25 -> 10.2, 0.35 -> 0.3 because 0.35 is just below).
double round_half_even(double value, int decimals);

// Fixed-point text with `decimals` places, rounded like round_half_even.
std::string format_fixed(double value, int decimals);

// format_fixed with "," between groups of three digits ("1,234", "-12,000.5").
// Infinities and NaN read "inf", "-inf" and "nan".
std::string format_grouped(double value, int decimals = 0);

}  // namespace varnmoor
