/*
 * Turns a listing into two maps from id and name to place, so a lookup needs no walk.
 */
#include "real_aws/source_server_index.h"

#include <algorithm>

#include "real_aws/answer_fields.h"
#include "util/text.h"

namespace varnmoor {

using answer::text;

SourceServerIndex::SourceServerIndex(const std::vector<Json>& listing) {
  for (std::size_t i = 0; i < listing.size(); ++i) {
    // emplace leaves an existing entry alone, so a repeated id keeps its earliest place.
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
    // Listing order beats the kind of match: id at 7 and name at 3 give 3.
    if (const auto found = by_name_.find(host); found != by_name_.end() && (!first || found->second < *first)) {
      first = found->second;
    }
  }
  return first;
}

}  // namespace varnmoor
