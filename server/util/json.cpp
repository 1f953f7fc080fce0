#include "util/json.h"

#include <stdexcept>

namespace varnmoor {

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

Json parse_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    throw std::runtime_error("invalid JSON: the text starts with a byte-order mark (save it as UTF-8 without BOM)");
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& error) {
    throw std::runtime_error(std::string("invalid JSON: ") + error.what());
  }
}

}  // namespace varnmoor
