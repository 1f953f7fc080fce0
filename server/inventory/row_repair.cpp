#include "inventory/row_repair.h"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "inventory/field_rules.h"

namespace varnmoor::inventory {

namespace {

constexpr int kConfidentScore = 10;

constexpr std::string_view kMethods[] = {"mgn", "vmie", "ec2"};
constexpr std::string_view kEnvironments[] = {"production", "prod", "staging", "stage", "dev",
                                              "development", "test", "dr", ""};
constexpr std::string_view kArchitectures[] = {"x86_64", "amd64", "i386",    "i686",  "arm64",
                                               "aarch64", "power", "ppc64le", "s390x", ""};

}  // namespace

RecordLayout::RecordLayout(const Record& header) : header_size_(header.size()) {
  for (std::size_t column = 0; column < header.size(); ++column) {
    const std::string_view name = header[column];
    if (name.empty()) continue;
    const auto known = std::find(names_.begin(), names_.end(), name);
    if (known != names_.end()) {
      source_column_[std::size_t(known - names_.begin())] = column;
      continue;
    }
    names_.emplace_back(name);
    source_column_.push_back(column);
    fields_.push_back(field_of_header(name));
  }
  std::array<std::optional<std::size_t>, FIELD_COUNT> column_of_field{};
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i]) column_of_field[std::size_t(*fields_[i])] = source_column_[i];
  }
  for (std::size_t field = 0; field < FIELD_COUNT; ++field) {
    if (column_of_field[field]) field_columns_.emplace_back(Field(field), *column_of_field[field]);
  }
  auto position = [&](std::string_view name) -> std::optional<std::size_t> {
    const auto found = std::find(names_.begin(), names_.end(), name);
    if (found == names_.end()) return std::nullopt;
    return std::size_t(found - names_.begin());
  };
  server_type_ = position("server_type");
  method_ = position("method");
  wave_ = position("wave");
  priority_ = position("priority");
  cpus_ = position("cpus");
  ram_gb_ = position("ram_gb");
  disks_ = position("disks");
  environment_ = position("environment");
  architecture_ = position("architecture");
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
  auto column = [&](std::optional<std::size_t> index) { return index ? values[*index] : std::string_view(); };
  int total = 0;
  const std::string_view server_type = column(server_type_);
  if (starts_with_ignoring_case(server_type, "virt") || starts_with_ignoring_case(server_type, "phys")) total += 4;
  if (one_of_ignoring_case(trim(column(method_)), kMethods)) total += 4;
  for (const auto& index : {wave_, priority_, cpus_}) {
    total += is_whole_number(trim(column(index))) ? 2 : -2;
  }
  total += parse_decimal(trim(column(ram_gb_))) ? 2 : -2;
  total += looks_like_disk_spec(column(disks_)) ? 6 : -12;
  if (one_of_ignoring_case(column(environment_), kEnvironments)) total += 1;
  if (one_of_ignoring_case(column(architecture_), kArchitectures)) total += 1;
  return total;
}

void RecordLayout::build_candidate(const Record& all, std::size_t split, std::size_t surplus, std::string& joined,
                                   Record& candidate) const {
  joined.assign(all[split]);
  for (std::size_t s = 1; s <= surplus; ++s) {
    joined += ',';
    joined += all[split + s];
  }
  candidate.resize(names_.size());
  for (std::size_t i = 0; i < split; ++i) candidate[i] = all[i];
  candidate[split] = joined;
  for (std::size_t i = split + 1; i < names_.size(); ++i) candidate[i] = all[i + surplus];
}

bool RecordLayout::repair(const Record& record, int line_no, Repair& repair) const {
  if (names_.empty() || record.size() <= header_size_) return false;
  const std::size_t surplus = record.size() - header_size_;

  // V: the named columns' values, then the surplus values.
  Record all;
  values_of(record, all);
  all.insert(all.end(), record.begin() + std::ptrdiff_t(header_size_), record.end());

  int best_score = std::numeric_limits<int>::min();
  std::size_t best_column = 0;
  for (std::size_t j = 0; j < names_.size(); ++j) {
    build_candidate(all, j, surplus, repair.joined, repair.values);
    const int candidate_score = score(repair.values);
    if (candidate_score > best_score) {
      best_score = candidate_score;
      best_column = j;
    }
  }
  build_candidate(all, best_column, surplus, repair.joined, repair.values);
  const std::string& column_name = names_[best_column];
  repair.warning =
      best_score < kConfidentScore
          ? fmt::format("line {}: row has {} extra field(s) from an unquoted comma and could not be repaired "
                        "confidently (best guess: '{}'). Quote the field in the CSV.",
                        line_no, surplus, column_name)
          : fmt::format("line {}: unquoted comma inside '{}' shifted the row - repaired automatically. Quote the "
                        "field (\"{}\") in the CSV to silence this.",
                        line_no, column_name, column_name);
  return true;
}

}  // namespace varnmoor::inventory
