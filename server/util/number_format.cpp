#include "util/number_format.h"

#include "util/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace varnmoor {

std::string format_real(double value) { return Json(value).dump(); }

std::string format_general(double value, int precision) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
  return buffer;
}

// glibc's printf converts the exact binary value and breaks exact ties to even,
// which is the rounding wanted here.
std::string format_fixed(double value, int decimals) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

double round_half_even(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  return std::strtod(format_fixed(value, decimals).c_str(), nullptr);
}

}  // namespace varnmoor
