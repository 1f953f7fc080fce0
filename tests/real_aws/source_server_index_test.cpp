// The index of a listing gives the first match a walk over it gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "provider/source_match.h"

namespace varnmoor {
namespace {

// An empty user_id leaves the userProvidedID key out, while an empty hostname or fqdn stays in the
// item as an empty string; the last case needs such names to show that an empty host does not
// match them.
Json item(const std::string& id, const std::string& hostname, const std::string& fqdn = {},
          const std::string& user_id = {}) {
  Json out = {{"sourceServerID", id},
              {"sourceProperties", {{"identificationHints", {{"hostname", hostname}, {"fqdn", fqdn}}}}}};
  if (!user_id.empty()) out["userProvidedID"] = user_id;
  return out;
}

TEST(SourceServerIndex, FirstMatchIsTheWalksFirstMatch) {
  // Positions count each element, the bare string at 3 included, so host db01 is found at 4
  // through the id DB01. The fqdn at 1 does not match it, because names are compared whole.
  const std::vector<Json> listing = {
      item("s-1", "Web01"),
      item("s-2", "", "db01.corp.example"),
      item("s-3", "app7"),
      "not a source server",
      item("s-4", "", "", "DB01"),
      item("s-5", "web01"),
  };
  struct Case {
    const char* name;
    std::string known_id;
    std::string host;  // lower-cased, as the callers pass it
    std::optional<std::size_t> first;
  };
  const std::vector<Case> cases = {
      {"by host name, any case; the earlier of two", "", "web01", 0},
      {"by fqdn", "", "db01.corp.example", 1},
      {"by user-provided id", "", "db01", 4},
      {"by id alone", "s-3", "renamed", 2},
      {"an earlier name match beats a later id", "s-5", "web01", 0},
      {"an earlier id match beats a later name", "s-2", "db01", 1},
      {"no match", "s-9", "nobody", std::nullopt},
      {"an empty host names nothing", "", "", std::nullopt},
  };
  const SourceServerIndex index(listing);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The walk and the index are held to the same expected position, so a matching rule changed in
    // one alone fails here.
    EXPECT_EQ(first_source_match(listing, c.known_id, c.host), c.first);
    EXPECT_EQ(index.first_match(c.known_id, c.host), c.first);
  }
}

}  // namespace
}  // namespace varnmoor
