// Which source server of a listing belongs to a server of the run: the first
// item, in the listing's order, that carries the server's known id or one of
// its names (identification-hint host name or fqdn, or the user-provided id,
// compared without letter case).
//
// A listing of the account may hold tens of thousands of source servers and
// is asked about once per server of a run: the index answers in constant time
// what a walk over the listing answers in time linear in the account.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "provider/source_match.h"
#include "util/json.h"

namespace varnmoor {

class SourceServerIndex {
 public:
  SourceServerIndex() = default;
  explicit SourceServerIndex(const std::vector<Json>& listing);

  // The same answer as first_source_match on the listing it was built from.
  std::optional<std::size_t> first_match(const std::string& known_id, const std::string& host) const;

 private:
  std::unordered_map<std::string, std::size_t> by_id_;    // first place of each sourceServerID
  std::unordered_map<std::string, std::size_t> by_name_;  // first place of each lower-cased name
};

}  // namespace varnmoor
