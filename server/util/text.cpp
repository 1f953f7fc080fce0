/*
 * Whole-string case changes: each copies its argument, then rewrites the copy's bytes through the
 * header's single-character overload.
 */
#include "util/text.h"

namespace varnmoor {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

}  // namespace varnmoor
