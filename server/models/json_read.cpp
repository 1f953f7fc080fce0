/*
 * Coerces loosely typed JSON values into ints, doubles, strings, booleans and string lists. Two
 * helpers hold the number rules and return an empty optional for a value they cannot read.
 * to_whole and to_real turn that into 0, while reads_as_whole and reads_as_real report it, so both
 * answers come from one rule. The keyed readers look a key up first and coerce what they find.
 */
#include "models/json_read.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "util/text.h"

namespace varnmoor::json_read {

namespace {

bool false_like(const Json& value) {
  return value.is_null() || (value.is_boolean() && !value.get<bool>()) || (value.is_number() && value == 0) ||
         (value.is_string() && value.get_ref<const std::string&>().empty());
}

// The whole number the value stands for; absent when reading must fall back to 0.
std::optional<int> whole_reading(const Json& value) {
  if (false_like(value)) return 0;
  if (value.is_boolean()) return 1;
  // Must come before the next branch: is_number_integer is true of unsigned values too.
  if (value.is_number_unsigned()) {  // read as unsigned: beyond long long it would wrap
    const auto number = value.get<unsigned long long>();
    if (number > static_cast<unsigned long long>(std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<long long>();
    if (number > std::numeric_limits<int>::max() || number < std::numeric_limits<int>::min()) return std::nullopt;
    return static_cast<int>(number);
  }
  if (value.is_number()) {
    const double number = value.get<double>();
    // Checked before the cast, which is undefined for a double outside int. Both limits are
    // excluded: 2147483646.9 passes and becomes 2147483646, while 2147483647.0 gives absent.
    if (!std::isfinite(number) || number >= std::numeric_limits<int>::max() ||
        number <= std::numeric_limits<int>::min()) {
      return std::nullopt;
    }
    return static_cast<int>(number);  // truncates toward zero
  }
  if (value.is_string()) {
    std::string_view text = trim(value.get_ref<const std::string&>());
    // from_chars takes a leading minus but not a plus, so "+7" needs this to read as 7.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    // The whole text must be consumed: for "8.0" from_chars stops at the point with 8 in hand, and
    // the result is absent. Text of blanks only is not false-like, so it ends here as absent too.
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return result;
  }
  return std::nullopt;
}

// The real the value stands for; absent when reading must fall back to 0.0.
std::optional<double> real_reading(const Json& value) {
  if (false_like(value)) return 0.0;
  if (value.is_boolean()) return 1.0;
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    std::string_view text = trim(value.get_ref<const std::string&>());
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double result = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result,
                                              std::chars_format::general);
    // from_chars also accepts "inf" and "nan", which isfinite turns away; "1e3" reads as 1000.
    if (error == std::errc() && end == text.data() + text.size() && !text.empty() && std::isfinite(result)) {
      return result;
    }
  }
  return std::nullopt;
}

}  // namespace

int to_whole(const Json& value) { return whole_reading(value).value_or(0); }

double to_real(const Json& value) { return real_reading(value).value_or(0.0); }

bool reads_as_whole(const Json& value) { return whole_reading(value).has_value(); }

bool reads_as_real(const Json& value) { return real_reading(value).has_value(); }

std::string text(const Json& map, const char* key, const std::string& fallback) {
  const auto found = map.find(key);
  if (found == map.end()) return fallback;
  if (found->is_string()) return found->get<std::string>();
  // The number 8080 becomes "8080" and true becomes "true".
  if (found->is_number() || found->is_boolean()) return found->dump();
  return fallback;
}

// A string counts as true when it is not empty, whatever it says; null, arrays and objects give
// the fallback.
bool flag(const Json& map, const char* key, bool fallback) {
  const auto found = map.find(key);
  if (found == map.end()) return fallback;
  if (found->is_boolean()) return found->get<bool>();
  if (found->is_number()) return found->get<double>() != 0.0;
  if (found->is_string()) return !found->get_ref<const std::string&>().empty();
  return fallback;
}

// The fallback serves a missing key only: with fallback 22, a key present with null or "lots"
// still gives 0.
int whole(const Json& map, const char* key, int fallback) {
  const auto found = map.find(key);
  return found == map.end() ? fallback : to_whole(*found);
}

double real(const Json& map, const char* key, double fallback) {
  const auto found = map.find(key);
  return found == map.end() ? fallback : to_real(*found);
}

// Nulls are dropped and other non-strings kept as their JSON text: ["a", 5, null] gives "a" and
// "5".
std::vector<std::string> text_list(const Json& map, const char* key) {
  std::vector<std::string> result;
  const auto found = map.find(key);
  if (found == map.end() || !found->is_array()) return result;
  for (const auto& item : *found) {
    if (item.is_string()) {
      result.push_back(item.get<std::string>());
    } else if (!item.is_null()) {
      result.push_back(item.dump());
    }
  }
  return result;
}

}  // namespace varnmoor::json_read
