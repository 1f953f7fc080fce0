#include "util/clock.h"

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

std::string format_tm(double epoch_seconds, bool utc, const char* format) {
  const std::time_t whole = static_cast<std::time_t>(std::floor(epoch_seconds));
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

std::string utc_iso8601(double epoch_seconds) { return format_tm(epoch_seconds, true, "%Y-%m-%dT%H:%M:%SZ"); }

void sleep_seconds(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace varnmoor
