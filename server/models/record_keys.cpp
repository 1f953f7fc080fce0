#include "models/record_keys.h"

#include "models/json_read.h"

namespace varnmoor {

namespace {

constexpr std::size_t SHOWN_LENGTH = 60;  // a value quoted from a file, cut

std::string shown(const Json& value) {
  std::string text = value.dump(-1, ' ', /*ensure_ascii=*/true);  // ASCII: safe to cut anywhere
  if (text.size() > SHOWN_LENGTH) text = text.substr(0, SHOWN_LENGTH - 3) + "...";
  return text;
}

// Whether the reader of a field whose default has type `expected` takes
// `value` as it stands. Null is an absent value everywhere, never a loss.
bool readable_as(Json::value_t expected, const Json& value) {
  switch (expected) {
    case Json::value_t::string:
    case Json::value_t::boolean:
      return !value.is_structured();  // numbers and flags read as text, text and numbers as flags
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return json_read::reads_as_whole(value);
    case Json::value_t::number_float:
      return json_read::reads_as_real(value);
    case Json::value_t::array:
      return value.is_array() || value.is_null();
    case Json::value_t::object:
      return value.is_object() || value.is_null();
    case Json::value_t::null:  // an optional real
      return value.is_number() || value.is_null();
    default:
      return true;
  }
}

}  // namespace

std::string describe_replaced(std::string_view where, const ReplacedValue& value) {
  return std::string(where) + ": \"" + value.field + "\" was " + shown(value.was) +
         ", which this version cannot read; it is now " + shown(value.now);
}

RecordKeys::RecordKeys(const Json& defaults, std::initializer_list<std::string_view> derived) {
  for (const auto& [key, value] : defaults.items()) expected_.emplace(key, value.type());
  for (const auto key : derived) derived_.emplace(key);
}

Json RecordKeys::unknown_keys(const Json& map) const {
  Json unknown;  // null until a first unknown key
  for (const auto& [key, value] : map.items()) {
    if (expected_.contains(key) || derived_.contains(key)) continue;
    if (unknown.is_null()) unknown = Json::object();
    unknown[key] = value;
  }
  return unknown;
}

std::vector<ReplacedValue> RecordKeys::replaced(const Json& map, const Json& read) const {
  std::vector<ReplacedValue> found;
  for (const auto& [key, value] : map.items()) {
    const auto expected = expected_.find(key);
    if (expected == expected_.end() || readable_as(expected->second, value)) continue;
    found.push_back({key, value, read.contains(key) ? read[key] : Json()});
  }
  return found;
}

void append_unknown_keys(Json& out, const Json& unknown) {
  if (!unknown.is_object()) return;
  for (const auto& [key, value] : unknown.items()) out[key] = value;
}

}  // namespace varnmoor
