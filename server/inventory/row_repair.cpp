#include "inventory/row_repair.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "inventory/field_rules.h"

namespace varnmoor::inventory {

namespace {

constexpr int kConfidentScore = 10;

bool one_of(const std::string& value, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), value) != words.end();
}

}  // namespace

RecordLayout::RecordLayout(const std::vector<std::string>& header) : header_size_(header.size()) {
  for (std::size_t column = 0; column < header.size(); ++column) {
    const std::string& name = header[column];
    if (name.empty()) continue;
    const auto known = std::find(names_.begin(), names_.end(), name);
    if (known != names_.end()) {
      source_column_[std::size_t(known - names_.begin())] = column;
      continue;
    }
    names_.push_back(name);
    source_column_.push_back(column);
    fields_.push_back(field_of_header(name));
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

void RecordLayout::values_of(const std::vector<std::string>& record, std::vector<std::string>& out) const {
  out.resize(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::size_t column = source_column_[i];
    if (column < record.size()) {
      out[i] = record[column];
    } else {
      out[i].clear();
    }
  }
}

FieldValues RecordLayout::field_values(const std::vector<std::string>& values) const {
  FieldValues result{};
  for (std::size_t i = 0; i < fields_.size() && i < values.size(); ++i) {
    if (fields_[i]) result[std::size_t(*fields_[i])] = trim(values[i]);
  }
  return result;
}

FieldValues RecordLayout::record_field_values(const std::vector<std::string>& record) const {
  FieldValues result{};
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!fields_[i]) continue;
    const std::size_t column = source_column_[i];
    result[std::size_t(*fields_[i])] = column < record.size() ? trim(record[column]) : std::string_view();
  }
  return result;
}

const std::string* RecordLayout::column(const std::vector<std::string>& values,
                                        std::optional<std::size_t> index) const {
  static const std::string empty;
  return index ? &values[*index] : &empty;
}

int RecordLayout::score(const std::vector<std::string>& values) const {
  int total = 0;
  const std::string server_type = to_lower(*column(values, server_type_));
  if (server_type.starts_with("virt") || server_type.starts_with("phys")) total += 4;
  if (one_of(to_upper(trim(*column(values, method_))), {"MGN", "VMIE", "EC2"})) total += 4;
  for (const auto& index : {wave_, priority_, cpus_}) {
    total += is_whole_number(trim(*column(values, index))) ? 2 : -2;
  }
  total += parse_decimal(trim(*column(values, ram_gb_))) ? 2 : -2;
  total += looks_like_disk_spec(*column(values, disks_)) ? 6 : -12;
  if (one_of(to_lower(*column(values, environment_)),
             {"production", "prod", "staging", "stage", "dev", "development", "test", "dr", ""})) {
    total += 1;
  }
  if (one_of(to_lower(*column(values, architecture_)),
             {"x86_64", "amd64", "i386", "i686", "arm64", "aarch64", "power", "ppc64le", "s390x", ""})) {
    total += 1;
  }
  return total;
}

std::optional<RecordLayout::Repair> RecordLayout::repair(const std::vector<std::string>& record, int line_no) const {
  if (names_.empty() || record.size() <= header_size_) return std::nullopt;
  const std::size_t surplus = record.size() - header_size_;

  // V: the named columns' values, then the surplus values.
  std::vector<std::string> all;
  values_of(record, all);
  all.insert(all.end(), record.begin() + std::ptrdiff_t(header_size_), record.end());

  std::optional<Repair> best;
  int best_score = std::numeric_limits<int>::min();
  std::size_t best_column = 0;
  std::vector<std::string> candidate(names_.size());
  for (std::size_t j = 0; j < names_.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) candidate[i] = all[i];
    candidate[j] = all[j];
    for (std::size_t s = 1; s <= surplus; ++s) candidate[j] += "," + all[j + s];
    for (std::size_t i = j + 1; i < names_.size(); ++i) candidate[i] = all[i + surplus];
    const int candidate_score = score(candidate);
    if (candidate_score > best_score) {
      best_score = candidate_score;
      best_column = j;
      best = Repair{candidate, {}};
    }
  }
  const std::string& column_name = names_[best_column];
  best->warning =
      best_score < kConfidentScore
          ? fmt::format("line {}: row has {} extra field(s) from an unquoted comma and could not be repaired "
                        "confidently (best guess: '{}'). Quote the field in the CSV.",
                        line_no, surplus, column_name)
          : fmt::format("line {}: unquoted comma inside '{}' shifted the row - repaired automatically. Quote the "
                        "field (\"{}\") in the CSV to silence this.",
                        line_no, column_name, column_name);
  return best;
}

}  // namespace varnmoor::inventory
