// Which MGN source server of a listing is a given server's: the one with its
// recorded id, else one whose identification hints (host name, FQDN) or
// user-provided id name its host name, in any letter case. Used by the run's
// waits and by the agent rollout, so both find the same one.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/source_server.h"
#include "util/json.h"

namespace varnmoor {

std::optional<Json> find_source_server(const SourceServer& server, const std::vector<Json>& listing);

// The names a source server answers to, lower-cased; empty where missing.
std::array<std::string, 3> source_server_names(const Json& item);

// The index of the first item of `listing` with `known_id` (when not empty) or
// a name equal to `host` (lower-cased; an empty one matches nothing), walking
// in order: the answer find_source_server gives, as a position.
std::optional<std::size_t> first_source_match(const std::vector<Json>& listing, const std::string& known_id,
                                              const std::string& host);

// The same matching for a listing asked about once per server: a listing of
// the account may hold tens of thousands of source servers, and the index
// answers in constant time what a walk answers in time linear in the account.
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
