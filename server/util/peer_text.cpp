#include "util/peer_text.h"

namespace varnmoor {

std::string quote_peer_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit;
  // Back off continuation bytes, so the cut never lands inside a character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + " [... " + std::to_string(text.size() - end) + " more bytes cut]";
}

}  // namespace varnmoor
