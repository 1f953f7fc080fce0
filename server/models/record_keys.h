// The keys a record's map may hold, for reading maps that another version of
// the program may have written.
//
// Keys this version does not know are kept (in file order) and written back
// after the known ones, so a project passed through this version loses
// nothing. A known field whose value the lenient reading cannot take (an
// unknown state text, "four" as a CPU count, a map where text belongs) falls
// back as the readers say; those fields are named, with the value found and
// the value read, so the operator can be told.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/json.h"

namespace varnmoor {

// A field whose value reading had to replace: "method" was "REPLATFORM", now "MGN".
struct ReplacedValue {
  std::string field;  // the key, or "disks[2].size_gb" inside a list of maps
  Json was;
  Json now;
};

// "<where>: \"<field>\" was <was>, which this version cannot read; it is now <now>",
// the values as JSON text, each cut to a few dozen characters.
std::string describe_replaced(std::string_view where, const ReplacedValue& value);

class RecordKeys {
 public:
  // `defaults` is a default record's to_dict: its keys are the known ones and
  // each value's JSON type is what the reader expects there. `derived` names
  // keys that are neither read nor kept (values computed from the others,
  // which a file may carry but which would go stale).
  explicit RecordKeys(const Json& defaults, std::initializer_list<std::string_view> derived = {});

  // The keys of `map` that are neither known nor derived, in file order; null
  // when there are none (the usual case, which then costs no allocation).
  Json unknown_keys(const Json& map) const;

  // The known fields of `map` whose values the readers cannot take, judged by
  // the expected type. `read` is the to_dict of the record read from `map`,
  // giving each field's value now.
  std::vector<ReplacedValue> replaced(const Json& map, const Json& read) const;

 private:
  std::unordered_map<std::string, Json::value_t> expected_;
  std::unordered_set<std::string> derived_;
};

// Appends `unknown` (a map or null) to `out` after the keys already there.
void append_unknown_keys(Json& out, const Json& unknown);

}  // namespace varnmoor
