/*
 * Decides whether a known-hosts text revokes a given key for a given host. The scan goes line by
 * line, compares the key of each revoked line first and only then matches the host patterns,
 * either through a salted hash or through wildcards. The name passed in must have the recorded
 * form, with brackets and port when the port is not 22, or entries for such hosts will not match.
 */
#include "discovery/known_hosts.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>
#include <vector>

#include "discovery/base64.h"
#include "discovery/text.h"
#include "util/text.h"

namespace varnmoor::known_hosts {

namespace {

namespace dt = discovery_text;

// Wildcard matching ("*" any run, "?" one character) without backtracking
// blow-ups: the last "*" is the only resumption point, so the work stays
// within pattern size times name size.
bool wildcard_match(std::string_view pattern, std::string_view name) {
  // For "a*bc" against "abbc", the star first covers nothing, "b" matches and "c" fails on the
  // second "b". The search then returns to just after the star with resume moved on by one, and
  // "bc" matches the rest.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    // "*" first: it is a wildcard even where the name holds a "*".
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || ascii_lower(pattern[p]) == ascii_lower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// "|1|salt|hash": HMAC-SHA1 keyed with the salt over the (lower-cased) name.
bool hashed_match(std::string_view entry, std::string_view name) {
  // Drops the leading "|1|", which the caller has already checked.
  const std::string_view rest = entry.substr(3);
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  std::string salt, hash;
  try {
    salt = discovery_base64::decode(rest.substr(0, bar));
    hash = discovery_base64::decode(rest.substr(bar + 1));
  } catch (const std::runtime_error&) {
    return false;
  }
  const std::string lowered = ascii_lower(name);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()), reinterpret_cast<const unsigned char*>(lowered.data()),
           lowered.size(), digest, &size) == nullptr) {
    return false;
  }
  return hash.size() == size && hash == std::string_view(reinterpret_cast<const char*>(digest), size);
}

}  // namespace

std::string entry_name(std::string_view host, int port) {
  if (port == 22) return std::string(host);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

bool host_matches(std::string_view patterns, std::string_view name) {
  if (patterns.rfind("|1|", 0) == 0) return hashed_match(patterns, name);
  bool matched = false;
  std::size_t start = 0;
  while (start <= patterns.size()) {
    const auto comma = patterns.find(',', start);
    std::string_view pattern = patterns.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // After the last pattern, start becomes one more than the size, which ends the loop.
    start = comma == std::string_view::npos ? patterns.size() + 1 : comma + 1;
    const bool negated = !pattern.empty() && pattern.front() == '!';
    if (negated) pattern.remove_prefix(1);
    // Empty patterns, as in "a,,b" or a lone "!", match nothing. A match does not end the loop,
    // because a later negation can still overrule it: "*.lan,!db.lan" does not match db.lan.
    if (pattern.empty() || !wildcard_match(pattern, name)) continue;
    if (negated) return false;  // a negated match rules the line out, whatever else matches
    matched = true;
  }
  return matched;
}

bool is_revoked(std::string_view text, std::string_view name, std::string_view key_base64) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto feed = text.find('\n', pos);
    const std::string_view line = text.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
    pos = feed == std::string_view::npos ? text.size() : feed + 1;
    const std::string_view trimmed = trim(line);
    if (trimmed.rfind("@revoked", 0) != 0) continue;
    // "@revoked" patterns key-type key-blob [comment]
    const std::vector<std::string_view> parts = dt::split_whitespace(trimmed);
    // The prefix test above also lets a word such as "@revokedx" through, so the first word is
    // compared whole. A line with fewer than four words has no key to compare.
    if (parts.size() < 4 || parts[0] != "@revoked") continue;
    if (parts[3] == key_base64 && host_matches(parts[1], name)) return true;
  }
  return false;
}

}  // namespace varnmoor::known_hosts
