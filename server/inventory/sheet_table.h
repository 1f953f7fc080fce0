// A sheet of a spreadsheet export as plain text cells: what an .xlsx workbook
// or a CSV sheet of it holds, read without evaluating anything. The first row
// read is the header. Rows keep the number they have in their sheet (a
// workbook may skip empty rows), so warnings can name where a value came from.
//
// Plain values; no threads of their own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace varnmoor::inventory {

struct SheetRow {
  std::size_t number = 0;           // 1-based, as the spreadsheet numbers its rows
  std::vector<std::string> cells;   // by column from A; trailing empty cells may be absent
};

struct SheetTable {
  std::string name;                 // the sheet's name as the workbook lists it ("vInfo"), or the CSV's
  std::vector<SheetRow> rows;       // in sheet order; rows.front() is the header when there is one
};

}  // namespace varnmoor::inventory
