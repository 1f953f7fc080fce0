#include "real_aws/source_server_index.h"

#include <algorithm>

#include "real_aws/answer_fields.h"
#include "util/text.h"

namespace varnmoor {

using answer::field;
using answer::text;

std::array<std::string, 3> source_server_names(const Json& item) {
  const Json& hints = field(field(item, "sourceProperties"), "identificationHints");
  return {ascii_lower(text(hints, "hostname")), ascii_lower(text(hints, "fqdn")),
          ascii_lower(text(item, "userProvidedID"))};
}

std::optional<std::size_t> first_source_match(const std::vector<Json>& listing, const std::string& known_id,
                                              const std::string& host) {
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const Json& item = listing[i];
    if (!known_id.empty() && text(item, "sourceServerID") == known_id) return i;
    // An empty host name names no source server: it would match one without hints.
    if (host.empty()) continue;
    const auto names = source_server_names(item);
    if (std::find(names.begin(), names.end(), host) != names.end()) return i;
  }
  return std::nullopt;
}

SourceServerIndex::SourceServerIndex(const std::vector<Json>& listing) {
  for (std::size_t i = 0; i < listing.size(); ++i) {
    by_id_.emplace(text(listing[i], "sourceServerID"), i);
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
    if (const auto found = by_name_.find(host); found != by_name_.end() && (!first || found->second < *first)) {
      first = found->second;
    }
  }
  return first;
}

}  // namespace varnmoor
