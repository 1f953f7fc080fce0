#include "util/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

namespace varnmoor {

double now_epoch() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

namespace {

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z: the years four digits hold.
constexpr double FIRST_SHOWN = -62135596800.0;
constexpr double LAST_SHOWN = 253402300799.0;

std::string format_tm(double epoch_seconds, bool utc, const char* format) {
  // Range-checked before narrowing: a time from a file or a peer may be any double.
  const double shown = std::isnan(epoch_seconds) ? 0.0 : std::clamp(std::floor(epoch_seconds), FIRST_SHOWN, LAST_SHOWN);
  const auto whole = static_cast<std::time_t>(shown);
  std::tm parts{};
  if (utc) {
    gmtime_r(&whole, &parts);
  } else {
    localtime_r(&whole, &parts);
  }
  char buffer[64];
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
  return std::string(buffer, length);
}

}  // namespace

std::string local_hms(double epoch_seconds) { return format_tm(epoch_seconds, false, "%H:%M:%S"); }

std::string local_date_time(double epoch_seconds) { return format_tm(epoch_seconds, false, "%Y-%m-%d %H:%M"); }

std::string utc_iso8601(double epoch_seconds) { return format_tm(epoch_seconds, true, "%Y-%m-%dT%H:%M:%SZ"); }

void sleep_seconds(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace varnmoor
