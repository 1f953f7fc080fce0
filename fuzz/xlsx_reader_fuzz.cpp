// Fuzzes the .xlsx workbook reader. An input that starts as a zip does ("PK")
// is read as a whole workbook, which exercises the zip container; any other is
// cut at NULs into the workbook, its relationships, the shared strings and one
// sheet, zipped here uncompressed so that mutations reach the XML readers
// rather than failing the zip's checksums. Besides the sanitizers' checks:
//   - nothing but std::runtime_error escapes;
//   - rows are numbered from 1 upwards without repeats, within the sheet size;
//   - no row has more columns, no cell more bytes, than the bounds allow;
//     every cell is UTF-8, and a row's last cell is not empty.
#include <zip.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "inventory/xlsx_reader.h"
#include "util/utf8.h"

namespace {

using varnmoor::fuzz::require;
namespace inventory = varnmoor::inventory;

constexpr std::size_t MAX_SHEET_ROW = 1'048'576;

// Small bounds keep each run quick; the checks are the same at any size.
inventory::XlsxLimits fuzz_limits() {
  inventory::XlsxLimits limits;
  limits.max_file_bytes = 1 << 20;
  limits.max_part_bytes = 4 << 20;
  limits.max_total_bytes = 16 << 20;
  limits.max_shared_strings = 100'000;
  limits.max_shared_string_bytes = 4 << 20;
  limits.max_rows = 100'000;
  limits.max_columns = 256;
  limits.max_cells = 1'000'000;
  limits.max_cell_bytes = 4096;
  return limits;
}

// The parts as an uncompressed zip, in memory.
std::string zip_of(const std::array<const char*, 4>& names, const std::array<std::string_view, 4>& contents) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  require(buffer != nullptr, "an empty zip buffer can be made");
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  require(archive != nullptr, "a zip can be written to memory");
  for (std::size_t i = 0; i < names.size(); ++i) {
    zip_source_t* part = zip_source_buffer(archive, contents[i].data(), contents[i].size(), 0);
    const zip_int64_t index = zip_file_add(archive, names[i], part, 0);
    require(index >= 0 && zip_set_file_compression(archive, index, ZIP_CM_STORE, 0) == 0, "a part can be added");
  }
  require(zip_close(archive) == 0, "the zip is written");
  std::string bytes;
  require(zip_source_open(buffer) == 0, "the written zip can be read back");
  std::array<char, 65536> chunk;
  for (zip_int64_t got; (got = zip_source_read(buffer, chunk.data(), chunk.size())) > 0;) {
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

void check_sheets(const std::vector<inventory::SheetTable>& sheets, const inventory::XlsxLimits& limits) {
  for (const auto& sheet : sheets) {
    require(varnmoor::is_valid_utf8(sheet.name), "sheet names are UTF-8");
    std::size_t last_row = 0;
    for (const auto& row : sheet.rows) {
      require(row.number > last_row && row.number <= MAX_SHEET_ROW, "rows ascend within the sheet");
      last_row = row.number;
      require(!row.cells.empty() && row.cells.size() <= limits.max_columns, "rows have cells within the bound");
      require(!row.cells.back().empty(), "a row ends with a value");
      for (const std::string& cell : row.cells) {
        require(cell.size() <= limits.max_cell_bytes, "cells are within the bound");
        require(varnmoor::is_valid_utf8(cell), "cells are UTF-8");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = varnmoor::fuzz::as_text(data, size);
  const inventory::XlsxLimits limits = fuzz_limits();
  std::string workbook;
  if (input.starts_with("PK")) {
    workbook = std::string(input);
  } else {
    workbook = zip_of({"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                       "xl/worksheets/sheet1.xml"},
                      varnmoor::fuzz::split_at_nul<4>(input));
  }
  try {
    check_sheets(inventory::read_xlsx_bytes(workbook, "fuzz.xlsx", limits), limits);
  } catch (const std::runtime_error&) {
    // refused as a whole
  }
  return 0;
}
