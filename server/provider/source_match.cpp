/*
 * Matches a server to an entry of an MGN listing by recorded id or by name, either walking the
 * listing or using hash maps built from it once. Both ways take names from source_server_names and
 * pick the earliest matching position, so they agree. Host names must arrive lower-cased, as
 * find_source_server passes them.
 */
#include "provider/source_match.h"

#include <algorithm>

#include "util/text.h"

namespace varnmoor {

namespace {

// A missing key or a non-object gives a static empty value, so lookups can be chained without
// checks. Otherwise the reference points into `record`, which must outlive it.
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

std::array<std::string, 3> source_server_names(const Json& item) {
  const Json& hints = member(member(item, "sourceProperties"), "identificationHints");
  return {ascii_lower(text_of(hints, "hostname")), ascii_lower(text_of(hints, "fqdn")),
          ascii_lower(text_of(item, "userProvidedID"))};
}

std::optional<std::size_t> first_source_match(const std::vector<Json>& listing, const std::string& known_id,
                                              const std::string& host) {
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const Json& item = listing[i];
    // Id and name are tested item by item, so a name match at 0 wins over the id at 3.
    if (!known_id.empty() && text_of(item, "sourceServerID") == known_id) return i;
    // An empty host name names no source server: it would match one without hints.
    if (host.empty()) continue;
    const auto names = source_server_names(item);
    if (std::find(names.begin(), names.end(), host) != names.end()) return i;
  }
  return std::nullopt;
}

std::optional<Json> find_source_server(const SourceServer& server, const std::vector<Json>& listing) {
  const auto found = first_source_match(listing, server.run->mgn_source_server_id, ascii_lower(server.hostname));
  return found ? std::optional<Json>(listing[*found]) : std::nullopt;
}

SourceServerIndex::SourceServerIndex(const std::vector<Json>& listing) {
  for (std::size_t i = 0; i < listing.size(); ++i) {
    // emplace keeps the first entry of a key, so duplicates resolve to the lowest position, as in
    // the walk.
    by_id_.emplace(text_of(listing[i], "sourceServerID"), i);
    for (std::string& name : source_server_names(listing[i])) {
      if (!name.empty()) by_name_.emplace(std::move(name), i);
    }
  }
}

std::optional<std::size_t> SourceServerIndex::first_match(const std::string& known_id, const std::string& host) const {
  std::optional<std::size_t> first;
  if (!known_id.empty()) {
    if (const auto found = by_id_.find(known_id); found != by_id_.end()) first = found->second;
  }
  if (!host.empty()) {
    // A name replaces the id's match only from an earlier place: id at 5 and name at 2 give 2.
    if (const auto found = by_name_.find(host); found != by_name_.end() && (!first || found->second < *first)) {
      first = found->second;
    }
  }
  return first;
}

}  // namespace varnmoor
