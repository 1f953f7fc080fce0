#include "provider/source_match.h"

#include "util/text.h"

namespace varnmoor {

namespace {

const Json& member(const Json& record, const char* key) {
  static const Json NONE;
  if (!record.is_object()) return NONE;
  const auto found = record.find(key);
  return found == record.end() ? NONE : *found;
}

std::string text_of(const Json& record, const char* key) {
  const Json& value = member(record, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

std::optional<Json> find_source_server(const SourceServer& server, const std::vector<Json>& listing) {
  const std::string& known_id = server.run->mgn_source_server_id;
  const std::string host = ascii_lower(server.hostname);
  for (const Json& item : listing) {
    if (!known_id.empty() && text_of(item, "sourceServerID") == known_id) return item;
    // An empty host name names no source server: it would match one without hints.
    if (host.empty()) continue;
    const Json& hints = member(member(item, "sourceProperties"), "identificationHints");
    if (host == ascii_lower(text_of(hints, "hostname")) || host == ascii_lower(text_of(hints, "fqdn")) ||
        host == ascii_lower(text_of(item, "userProvidedID"))) {
      return item;
    }
  }
  return std::nullopt;
}

}  // namespace varnmoor
