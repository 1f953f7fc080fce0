// Repair of records that an unquoted comma (typically inside a disks value
// such as boot=100,/) split into more fields than the header has.
//
// Every column is tried as the one that swallowed the surplus fields; each
// candidate record is scored by how plausible its typed columns look, and the
// best one (the earliest among equals) replaces the record.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inventory/row_conversion.h"

namespace varnmoor::inventory {

// One record's fields as read (views into the CSV text).
using Record = std::vector<std::string_view>;

// The header as repair and conversion see it: non-empty names in order of
// first appearance, each taking the value of its last column.
class RecordLayout {
 public:
  explicit RecordLayout(const Record& header);

  std::size_t header_size() const { return header_size_; }
  // Canonical names of the recognised columns, in layout order, without repeats.
  std::vector<std::string> recognised_columns() const;
  std::size_t size() const { return names_.size(); }
  // What the import says once about the header (see esxi_host_column).
  const std::optional<std::string>& header_warning() const { return header_warning_; }

  // The record's values in layout order; columns beyond the record are empty.
  void values_of(const Record& record, Record& out) const;

  // Trimmed values by canonical field from values in layout order.
  FieldValues field_values(const Record& values) const;
  // The same straight from a record of at most header_size() fields.
  FieldValues record_field_values(const Record& record) const;

  // The repaired form of a record. Kept by the caller from record to record so
  // that its storage is reused; not copyable, since `values` views `joined`.
  struct Repair {
    Repair() = default;
    Repair(const Repair&) = delete;
    Repair& operator=(const Repair&) = delete;

    Record values;       // the chosen candidate, in layout order
    std::string joined;  // the value of the column that took the surplus fields
    std::string_view column;  // the header name of that column
    std::size_t surplus = 0;  // fields beyond the header
    std::string warning;
  };
  // For a record with more fields than the header: fills `repair` with the
  // best candidate and the warning that reports it, and returns true. Returns
  // false, leaving `repair` alone, for a record without surplus fields or when
  // the header has no named column.
  bool repair(const Record& record, int line_no, Repair& repair) const;

  // Plausibility of a candidate (values in layout order), at most 24.
  int score(const Record& values) const;

 private:
  // Puts all[split] to all[split + surplus] into `joined`, separated by commas.
  static void join_values(const Record& all, std::size_t split, std::size_t surplus, std::string& joined);

  std::size_t header_size_ = 0;
  std::optional<std::string> header_warning_;
  std::vector<std::string> names_;
  std::vector<std::size_t> source_column_;
  std::vector<std::optional<Field>> fields_;
  // Each recognised field once, with the record column it is read from (the
  // last of the layout's columns that name it).
  std::vector<std::pair<Field, std::size_t>> field_columns_;
  // Layout positions of the columns the score looks at, by exact header name
  // (server_type, method, wave, priority, cpus, ram_gb, disks, environment,
  // architecture); absent where the header lacks the column.
  std::array<std::optional<std::size_t>, 9> scored_{};
};

}  // namespace varnmoor::inventory
