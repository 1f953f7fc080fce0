// Fuzzes the reader of AWS's ISO 8601 times (an MGN life cycle's
// apiCallDateTime) with hostile bytes. Besides the sanitizers' checks: a time
// it accepts is finite, and one within four-digit years, written back in UTC,
// reads as the same second.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto seconds = varnmoor::parse_utc_iso8601(text);
  if (!seconds) return 0;
  if (!std::isfinite(*seconds)) __builtin_trap();
  // The writer shows four-digit years only (offsets may move a time beyond them).
  if (*seconds < -62135596800.0 || *seconds > 253402300799.0) return 0;
  const auto again = varnmoor::parse_utc_iso8601(varnmoor::utc_iso8601(*seconds));
  if (!again || *again != std::floor(*seconds)) __builtin_trap();
  return 0;
}
