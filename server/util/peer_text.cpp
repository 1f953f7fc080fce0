/*
 * Shortens long text at a character boundary, counting the cut bytes from the prefix actually
 * kept, not from the limit.
 */
#include "util/peer_text.h"

#include "util/utf8.h"

namespace varnmoor {

std::string quote_peer_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  const std::string_view kept = utf8_prefix(text, limit);
  return std::string(kept) + " [... " + std::to_string(text.size() - kept.size()) + " more bytes cut]";
}

}  // namespace varnmoor
