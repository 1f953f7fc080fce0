// Reads the sheets of an .xlsx workbook (a zip of XML parts) as text cells:
// the sheet names as the workbook lists them, shared and inline strings,
// numbers as written in the file ("16384"), booleans as TRUE or FALSE, and the
// cached value of a formula cell (no formula is evaluated). Cell references
// ("C7") place a cell in its column; rows keep their sheet numbers.
//
// A workbook is outside input: every size is bounded (XlsxLimits), parts are
// measured while they inflate (the zip header's sizes are not trusted), and a
// workbook past any bound is refused as a whole with a std::runtime_error that
// names the file and the bound; nothing is returned then.
//
// Plain functions; safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/sheet_table.h"

namespace varnmoor::inventory {

// Generous enough for a workbook of 100,000 virtual machines with every sheet
// an inventory export writes; far below what would exhaust the machine.
struct XlsxLimits {
  std::uint64_t max_file_bytes = 1ULL << 30;           // the .xlsx file itself (compressed)
  std::uint64_t max_part_bytes = 1ULL << 30;           // one XML part, inflated
  std::uint64_t max_total_bytes = 3ULL << 30;          // all parts read, inflated
  std::uint64_t max_entries = 10'000;                  // files in the zip
  std::uint64_t max_shared_strings = 5'000'000;
  std::uint64_t max_shared_string_bytes = 512ULL << 20;  // their text together
  std::uint64_t max_rows = 1'000'000;                  // per sheet
  std::uint64_t max_columns = 1'024;                   // per row, by the column a cell names
  std::uint64_t max_cells = 60'000'000;                // all sheets read, empty cells before a value included
  std::uint64_t max_cell_bytes = 64 * 1024;            // one cell's text
  std::uint64_t max_xml_depth = 64;                    // element nesting in any part
  std::uint64_t max_item_elements = 16'384;            // elements in one row or one shared string
};

// Which sheets to read, by name (compared without regard to ASCII case); empty
// reads every sheet. Sheets not chosen are never inflated.
using SheetChoice = std::vector<std::string>;

// The workbook's sheets in the order the workbook lists them.
std::vector<SheetTable> read_xlsx(const std::filesystem::path& path, const XlsxLimits& limits = {},
                                  const SheetChoice& sheets = {});

// The same from the workbook's bytes; `name` stands for the file in errors.
std::vector<SheetTable> read_xlsx_bytes(std::string_view bytes, const std::string& name,
                                        const XlsxLimits& limits = {}, const SheetChoice& sheets = {});

}  // namespace varnmoor::inventory
