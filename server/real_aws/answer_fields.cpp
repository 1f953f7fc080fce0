/*
 * Reads fields from AWS answers without trusting their shape. Every lookup goes through member(),
 * which returns null for a missing key or a record that is not an object; the lenient readers turn
 * that into an empty value, and the required ones throw.
 */
#include "real_aws/answer_fields.h"

#include <stdexcept>

#include "util/peer_text.h"
#include "util/text.h"

namespace varnmoor::answer {

namespace {

// The pointer leads into `record` and is valid only as long as that record lives unchanged.
const Json* member(const Json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  const auto found = record.find(key);
  return found == record.end() ? nullptr : &*found;
}

}  // namespace

std::string text(const Json& record, const char* key) {
  const Json* value = member(record, key);
  if (value == nullptr) return {};
  if (value->is_string()) return value->get<std::string>();
  // The number 3 becomes "3" and true becomes "true".
  if (value->is_number() || value->is_boolean()) return value->dump();
  return {};
}

std::string required_text(const Json& record, const char* key, const char* context) {
  const Json* value = member(record, key);
  if (value == nullptr || !value->is_string()) {
    throw std::out_of_range(std::string(context) + " answered a record without " + key);
  }
  return value->get<std::string>();
}

std::string required_id(const Json& record, const char* key, const char* context) {
  std::string id = required_text(record, key, context);
  if (id.empty()) throw std::out_of_range(std::string(context) + " answered an empty " + key);
  return id;
}

const Json& field(const Json& record, const char* key) {
  // A static, because the function returns a reference. Null is not an object, so nested calls
  // such as field(field(a, "x"), "y") pass through missing levels without failing.
  static const Json null_value;
  const Json* value = member(record, key);
  return value != nullptr ? *value : null_value;
}

const Json& items(const Json& record, const char* key) {
  static const Json none = Json::array();
  const Json* value = member(record, key);
  return value != nullptr && value->is_array() ? *value : none;
}

std::string name_tag(const Json& record, const char* context) {
  for (const Json& tag : items(record, "Tags")) {
    if (text(tag, "Key") == "Name") return required_text(tag, "Value", context);
  }
  return {};
}

bool truth(const Json& record, const char* key) {
  const Json* value = member(record, key);
  if (value == nullptr) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0.0;
  // "TRUE" counts as true, but the text "1" does not; the number 1 does.
  if (value->is_string()) return ascii_lower(value->get<std::string>()) == "true";
  return false;
}

std::string quoted(std::string_view text) { return quote_peer_text(text); }

}  // namespace varnmoor::answer
