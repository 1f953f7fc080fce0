// Repair of records that an unquoted comma (typically inside a disks value
// such as boot=100,/) split into more fields than the header has.
//
// Every column is tried as the one that swallowed the surplus fields; each
// candidate record is scored by how plausible its typed columns look, and the
// best one (the earliest among equals) replaces the record.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "inventory/row_conversion.h"

namespace varnmoor::inventory {

// The header as repair and conversion see it: non-empty names in order of
// first appearance, each taking the value of its last column.
class RecordLayout {
 public:
  explicit RecordLayout(const std::vector<std::string>& header);

  std::size_t header_size() const { return header_size_; }
  // Canonical names of the recognised columns, in layout order, without repeats.
  std::vector<std::string> recognised_columns() const;
  std::size_t size() const { return names_.size(); }

  // The record's values in layout order; columns beyond the record are empty.
  void values_of(const std::vector<std::string>& record, std::vector<std::string>& out) const;

  // Trimmed values by canonical field from values in layout order.
  FieldValues field_values(const std::vector<std::string>& values) const;
  // The same straight from a record of at most header_size() fields.
  FieldValues record_field_values(const std::vector<std::string>& record) const;

  struct Repair {
    std::vector<std::string> values;  // the chosen candidate, in layout order
    std::string warning;
  };
  // For a record with more fields than the header: the best candidate and the
  // warning that reports it. Absent when the header has no named column.
  std::optional<Repair> repair(const std::vector<std::string>& record, int line_no) const;

  // Plausibility of a candidate (values in layout order), at most 24.
  int score(const std::vector<std::string>& values) const;

 private:
  const std::string* column(const std::vector<std::string>& values, std::optional<std::size_t> index) const;

  std::size_t header_size_ = 0;
  std::vector<std::string> names_;
  std::vector<std::size_t> source_column_;
  std::vector<std::optional<Field>> fields_;
  // Positions of the columns the score looks at, by exact header name.
  std::optional<std::size_t> server_type_, method_, wave_, priority_, cpus_, ram_gb_, disks_, environment_,
      architecture_;
};

}  // namespace varnmoor::inventory
