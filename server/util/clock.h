// Wall-clock and monotonic time helpers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnmoor {

// Real seconds since the Unix epoch.
double now_epoch();

// Local time of day of `epoch_seconds` as "HH:MM:SS" (24-hour clock).
std::string local_hms(double epoch_seconds);

// Local date and time of `epoch_seconds` to the minute, "YYYY-MM-DD HH:MM".
std::string local_date_time(double epoch_seconds);

// UTC time of `epoch_seconds` as "YYYY-MM-DDTHH:MM:SSZ".
//
// The texts are made of times read from files and peers too: a time before
// year 1 or after year 9999 is shown as the nearest of those, NaN as the epoch.
std::string utc_iso8601(double epoch_seconds);

// Seconds since the epoch of an ISO 8601 time as AWS writes it
// ("2026-12-15T16:13:47Z", with optional fractions of a second and a "+HH:MM"
// or "-HH:MM" offset, or "UTC", instead of "Z"); absent for any other text.
std::optional<double> parse_utc_iso8601(std::string_view text);

// Blocks the calling thread for `seconds` (nothing for zero or less).
void sleep_seconds(double seconds);

}  // namespace varnmoor
