/*
 * Converts between seconds since the Unix epoch and text. On the way out, broken_down limits the
 * value and splits it into calendar fields, which strftime or snprintf then prints. On the way in,
 * parse_utc_iso8601 walks the text with one cursor that digits and take move forward, then counts
 * days and seconds by its own arithmetic, so the process's time zone plays no part.
 */
#include "util/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

std::tm broken_down(double epoch_seconds, bool utc) {
  // Range-checked before narrowing: a time from a file or a peer may be any double.
  const double shown = std::isnan(epoch_seconds) ? 0.0 : std::clamp(std::floor(epoch_seconds), FIRST_SHOWN, LAST_SHOWN);
  const auto whole = static_cast<std::time_t>(shown);
  std::tm parts{};
  if (utc) {
    gmtime_r(&whole, &parts);
  } else {
    localtime_r(&whole, &parts);
  }
  return parts;
}

std::string format_tm(double epoch_seconds, bool utc, const char* format) {
  const std::tm parts = broken_down(epoch_seconds, utc);
  char buffer[64];
  // strftime returns 0 when the text does not fit, which would give an empty string, so a longer
  // format may need a larger buffer.
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
  return std::string(buffer, length);
}

}  // namespace

std::string local_hms(double epoch_seconds) { return format_tm(epoch_seconds, false, "%H:%M:%S"); }

std::string local_date_time(double epoch_seconds) { return format_tm(epoch_seconds, false, "%Y-%m-%d %H:%M"); }

// Written field by field: strftime's %Y gives years before 1000 fewer than the four digits ISO 8601 needs.
std::string utc_iso8601(double epoch_seconds) {
  const std::tm parts = broken_down(epoch_seconds, true);
  char buffer[32];
  const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                                   parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return std::string(buffer, static_cast<std::size_t>(std::max(length, 0)));
}

namespace {

// Reads exactly `width` digits at `at`, advancing it; absent when they are not there.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t width) {
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += width;
  return value;
}

// Moves the cursor only on a match, so callers can try several characters in turn at the same
// place.
bool take(std::string_view text, std::size_t& at, char expected) {
  if (at >= text.size() || text[at] != expected) return false;
  ++at;
  return true;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
long long days_from_civil(long long year, unsigned month, unsigned day) {
  // January and February count as the last two months of the year before, which puts the leap day
  // at the very end of the counted year.
  year -= month <= 2;
  // Integer division rounds toward zero, so negative years are shifted to round down: January of
  // year 0 is year -1 here and belongs to era -1.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. The latter gives era 4, year 369
  // and day 306 of that year: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<long long>(day_of_era) - 719468;
}

}  // namespace

std::optional<double> parse_utc_iso8601(std::string_view text) {
  std::size_t at = 0;
  const auto year = digits(text, at, 4);
  if (!year || !take(text, at, '-')) return std::nullopt;
  const auto month = digits(text, at, 2);
  if (!month || !take(text, at, '-')) return std::nullopt;
  const auto day = digits(text, at, 2);
  if (!day || !(take(text, at, 'T') || take(text, at, 't') || take(text, at, ' '))) return std::nullopt;
  const auto hour = digits(text, at, 2);
  if (!hour || !take(text, at, ':')) return std::nullopt;
  const auto minute = digits(text, at, 2);
  if (!minute || !take(text, at, ':')) return std::nullopt;
  const auto second = digits(text, at, 2);
  if (!second) return std::nullopt;
  // Second 60 admits a leap second, which comes out as the same number as the start of the next
  // minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  double fraction = 0.0;
  if (take(text, at, '.')) {
    double scale = 0.1;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fraction += (text[at++] - '0') * scale;
      scale /= 10;
    }
    if (at == first) return std::nullopt;
  }
  long long offset = 0;
  if (take(text, at, 'Z') || take(text, at, 'z')) {
  } else if (text.substr(at) == "UTC") {  // as the AWS command line's sign-on cache once wrote it
    at = text.size();
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at++] == '-' ? -1 : 1;
    const auto hours = digits(text, at, 2);
    if (!hours) return std::nullopt;
    // The result is ignored, so "+0530" and "+05:30" read alike.
    take(text, at, ':');
    const auto minutes = digits(text, at, 2);
    if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    offset = sign * (*hours * 3600LL + *minutes * 60LL);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const long long days = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  // The offset of a zone ahead of UTC is taken off: 1970-01-02T00:00:00+01:00 gives 86400 - 3600 =
  // 82800.
  const long long seconds = days * 86400 + *hour * 3600LL + *minute * 60LL + *second - offset;
  return static_cast<double>(seconds) + fraction;
}

void sleep_seconds(double seconds) {
  // NaN fails this comparison too and returns at once.
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace varnmoor
