// Wall-clock and monotonic time helpers.
#pragma once

#include <string>

namespace varnmoor {

// Real seconds since the Unix epoch.
double now_epoch();

// Local time of day of `epoch_seconds` as "HH:MM:SS" (24-hour clock).
std::string local_hms(double epoch_seconds);

// UTC time of `epoch_seconds` as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_iso8601(double epoch_seconds);

// Blocks the calling thread for `seconds` (nothing for zero or less).
void sleep_seconds(double seconds);

}  // namespace varnmoor
