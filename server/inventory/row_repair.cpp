/*
 * Lays out a CSV header once, then reads or repairs records against it. The constructor drops
 * empty and repeated names and works out which record column feeds each name, recognised field and
 * scored column; the other methods only read those tables. A record with surplus fields goes
 * through repair(), which tries each named column as the one that was split, rates the outcomes
 * with points() and writes the best into the caller's Repair. Those values are in layout order,
 * which field_values() expects, while record_field_values() reads a record that needed no repair
 * directly.
 */
#include "inventory/row_repair.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "inventory/field_rules.h"

namespace varnmoor::inventory {

namespace {

// Lowest score reported as a confident repair, out of 24. A candidate whose disks value fails its
// check cannot reach it: the other columns give at most 18, and 18 - 12 is 6.
constexpr int CONFIDENT_SCORE = 10;

constexpr std::string_view METHODS[] = {"mgn", "vmie", "ec2"};
// The empty last entry lets a blank cell, or a header without the column, match as well.
constexpr std::string_view ENVIRONMENTS[] = {"production", "prod", "staging", "stage", "dev",
                                              "development", "test", "dr", ""};
constexpr std::string_view ARCHITECTURES[] = {"x86_64", "amd64", "i386",    "i686",  "arm64",
                                               "aarch64", "power", "ppc64le", "s390x", ""};

// The columns the score looks at, by exact header name, and what each adds.
enum class Scored { server_type, method, wave, priority, cpus, ram_gb, disks, environment, architecture };
// Must keep the order of Scored: the loops below turn an index of this table into the enumerator
// by a cast.
constexpr std::string_view SCORED_NAMES[] = {"server_type", "method",      "wave",        "priority", "cpus",
                                             "ram_gb",      "disks",       "environment", "architecture"};

int points(Scored column, std::string_view value) {
  switch (column) {
    case Scored::server_type:
      return starts_with_ignoring_case(value, "virt") || starts_with_ignoring_case(value, "phys") ? 4 : 0;
    case Scored::method:
      return one_of_ignoring_case(trim(value), METHODS) ? 4 : 0;
    case Scored::wave:
    case Scored::priority:
    case Scored::cpus:
      return is_whole_number(trim(value)) ? 2 : -2;
    case Scored::ram_gb:
      return parse_decimal(trim(value)) ? 2 : -2;
    case Scored::disks:
      // The heaviest weight by far, so a candidate that leaves a disks value cut in two loses to
      // one that joins it, even when several other columns happen to fit.
      return looks_like_disk_spec(value) ? 6 : -12;
    case Scored::environment:
      return one_of_ignoring_case(value, ENVIRONMENTS) ? 1 : 0;
    case Scored::architecture:
      return one_of_ignoring_case(value, ARCHITECTURES) ? 1 : 0;
  }
  return 0;
}

}  // namespace

RecordLayout::RecordLayout(const Record& header)
    : header_size_(header.size()), header_warning_(esxi_host_column(header)) {
  // Layout position of each name seen, so that a header of many thousand
  // columns is laid out in linear time.
  std::unordered_map<std::string_view, std::size_t> position_of;
  for (std::size_t column = 0; column < header.size(); ++column) {
    const std::string_view name = header[column];
    if (name.empty()) continue;
    // The keys view the header's text, not the strings in names_, which move when that vector
    // grows. The mapped value is the index the name is about to get.
    const auto [known, added] = position_of.try_emplace(name, names_.size());
    if (!added) {
      // A repeated name keeps its first position in the layout but reads from its last column.
      source_column_[known->second] = column;
      continue;
    }
    names_.emplace_back(name);
    source_column_.push_back(column);
    // Beside a column of VM names, "host" is the ESXi host, not the VM's name.
    fields_.push_back(header_warning_ && is_host_alias(name) ? std::nullopt : field_of_header(name));
  }
  std::array<std::optional<std::size_t>, FIELD_COUNT> column_of_field{};
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // Two different names can mean the same field. The later layout position overwrites the
    // earlier one, which matches field_values(), where the later value wins too.
    if (fields_[i]) column_of_field[std::size_t(*fields_[i])] = source_column_[i];
  }
  for (std::size_t field = 0; field < FIELD_COUNT; ++field) {
    if (column_of_field[field]) field_columns_.emplace_back(Field(field), *column_of_field[field]);
  }
  for (std::size_t column = 0; column < scored_.size(); ++column) {
    if (const auto found = position_of.find(SCORED_NAMES[column]); found != position_of.end()) {
      scored_[column] = found->second;
    }
  }
}

std::vector<std::string> RecordLayout::recognised_columns() const {
  std::vector<std::string> columns;
  for (const auto& field : fields_) {
    if (!field) continue;
    std::string name(field_name(*field));
    if (std::find(columns.begin(), columns.end(), name) == columns.end()) columns.push_back(std::move(name));
  }
  return columns;
}

void RecordLayout::values_of(const Record& record, Record& out) const {
  out.resize(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::size_t column = source_column_[i];
    // A short record is padded with empty values, so `out` has one entry per name and can be
    // indexed by layout position.
    out[i] = column < record.size() ? record[column] : std::string_view();
  }
}

FieldValues RecordLayout::field_values(const Record& values) const {
  FieldValues result{};
  for (std::size_t i = 0; i < fields_.size() && i < values.size(); ++i) {
    if (fields_[i]) result[std::size_t(*fields_[i])] = trim(values[i]);
  }
  return result;
}

FieldValues RecordLayout::record_field_values(const Record& record) const {
  FieldValues result{};
  for (const auto& [field, column] : field_columns_) {
    if (column < record.size()) result[std::size_t(field)] = trim(record[column]);
  }
  return result;
}

int RecordLayout::score(const Record& values) const {
  static_assert(std::tuple_size_v<decltype(scored_)> == std::size(SCORED_NAMES));
  int total = 0;
  for (std::size_t column = 0; column < scored_.size(); ++column) {
    const auto& position = scored_[column];
    total += points(Scored(column), position ? values[*position] : std::string_view());
  }
  return total;
}

void RecordLayout::join_values(const Record& all, std::size_t split, std::size_t surplus, std::string& joined) {
  joined.assign(all[split]);
  for (std::size_t s = 1; s <= surplus; ++s) {
    joined += ',';
    joined += all[split + s];
  }
}

bool RecordLayout::repair(const Record& record, int line_no, Repair& repair) const {
  if (names_.empty() || record.size() <= header_size_) return false;
  const std::size_t surplus = record.size() - header_size_;

  // V: the named columns' values, then the surplus values.
  Record all;
  values_of(record, all);
  // With header hostname,disks,wave and the record web1,boot=100,/,2 the surplus is 1 and `all`
  // holds web1 | boot=100 | / | 2. Split at 1, disks becomes "boot=100,/" and wave reads all[2 +
  // 1], the 2. The highest index used is names_.size() - 1 + surplus, the last entry of `all`.
  all.insert(all.end(), record.begin() + std::ptrdiff_t(header_size_), record.end());

  // The score is a sum over the scored columns. Split at j, a column at
  // position p < j keeps its value all[p], one at p > j takes all[p + surplus],
  // and one at j the joined values: the first two are scored once here.
  std::array<int, std::size(SCORED_NAMES)> own{}, shifted{};
  int absent = 0;
  for (std::size_t column = 0; column < scored_.size(); ++column) {
    if (const auto& position = scored_[column]) {
      own[column] = points(Scored(column), all[*position]);
      shifted[column] = points(Scored(column), all[*position + surplus]);
    } else {
      absent += points(Scored(column), {});
    }
  }
  // Scores can be negative, so the search starts below any of them and the first candidate is
  // always taken.
  int best_score = std::numeric_limits<int>::min();
  std::size_t best_column = 0;
  for (std::size_t j = 0; j < names_.size(); ++j) {
    int candidate_score = absent;
    for (std::size_t column = 0; column < scored_.size(); ++column) {
      const auto& position = scored_[column];
      if (!position) continue;
      if (*position < j) {
        candidate_score += own[column];
      } else if (*position > j) {
        candidate_score += shifted[column];
      } else {
        // Only a scored column needs the joined text for its rating, so the string is built at
        // most once per scored column and not for each name.
        join_values(all, j, surplus, repair.joined);
        candidate_score += points(Scored(column), repair.joined);
      }
    }
    if (candidate_score > best_score) {
      best_score = candidate_score;
      best_column = j;
    }
  }

  // The search used `joined` as scratch space and left some other candidate's text in it. It has
  // to be rebuilt before `values` takes a view of it, since a later assignment could move the
  // buffer.
  join_values(all, best_column, surplus, repair.joined);
  repair.values.resize(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) {
    repair.values[i] = i < best_column ? all[i] : i > best_column ? all[i + surplus] : std::string_view(repair.joined);
  }
  const std::string& column_name = names_[best_column];
  // A view into names_, so a Repair must not be read after its layout is gone.
  repair.column = column_name;
  repair.surplus = surplus;
  repair.warning =
      best_score < CONFIDENT_SCORE
          ? fmt::format("line {}: row has {} extra field(s) from an unquoted comma and could not be repaired "
                        "confidently (best guess: '{}'). Quote the field in the CSV.",
                        line_no, surplus, column_name)
          : fmt::format("line {}: unquoted comma inside '{}' shifted the row - repaired automatically. Quote the "
                        "field (\"{}\") in the CSV to silence this.",
                        line_no, column_name, column_name);
  return true;
}

}  // namespace varnmoor::inventory
