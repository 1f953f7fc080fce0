/*
 * Looks up named arguments in a JSON map and turns them into text or containers. The lookups go
 * through has_arg(), which makes a missing key, a null value and a map that is not an object look
 * the same to callers.
 */
#include "stdlib_aws/json_args.h"

#include <stdexcept>

namespace varnmoor::wire {

std::string param_text(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // A float with no fraction loses its point, so 3.0 is sent as 3, while 2.5 goes on to dump().
    if (number == static_cast<double>(static_cast<long long>(number))) return std::to_string(static_cast<long long>(number));
  }
  return value.dump();
}

bool has_arg(const Json& map, const std::string& key) {
  if (!map.is_object()) return false;
  const auto it = map.find(key);
  return it != map.end() && !it->is_null();
}

std::string text_arg(const Json& map, const std::string& key, const std::string& fallback) {
  return has_arg(map, key) ? param_text(map.at(key)) : fallback;
}

std::string required_arg(const Json& map, const std::string& key, const std::string& operation) {
  // Checked before the value is converted, since param_text() would turn a null into empty text.
  if (!has_arg(map, key)) throw std::invalid_argument(operation + ": the argument " + key + " is required");
  return param_text(map.at(key));
}

Json list_arg(const Json& map, const std::string& key) {
  return has_arg(map, key) ? map.at(key) : Json::array();
}

Json map_arg(const Json& map, const std::string& key) {
  return has_arg(map, key) ? map.at(key) : Json::object();
}

}  // namespace varnmoor::wire
