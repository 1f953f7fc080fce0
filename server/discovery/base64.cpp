/*
 * Drops blanks, tabs and line ends from the text, decodes what is left, and turns the codec's
 * absent result into an exception.
 */
#include "discovery/base64.h"

#include <stdexcept>

namespace varnmoor::discovery_base64 {

std::string decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') clean += c;
  }
  std::optional<std::string> bytes = base64_decode(clean);
  if (!bytes) throw std::runtime_error("not base64");
  return std::move(*bytes);
}

}  // namespace varnmoor::discovery_base64
