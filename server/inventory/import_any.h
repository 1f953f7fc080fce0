// Choosing the reader for the files an operator names for an import, by their
// content: an .xlsx workbook (an RVTools export), the CSV sheets of an RVTools
// export, or an inventory CSV. The command line and the window both import
// through here, so a file reads the same in either.
//
// No state; safe from any thread.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/inventory_csv.h"

namespace varnmoor::inventory {

enum class ImportKind { INVENTORY_CSV, RVTOOLS_CSV_SHEETS, WORKBOOK };

// What the files named are, and the files to read: the CSV sheets of an
// RVTools export, the workbook, or the one inventory CSV.
struct ImportInput {
  ImportKind kind = ImportKind::INVENTORY_CSV;
  std::vector<std::filesystem::path> files;
};

// Several files were named and none is a vInfo sheet: only the sheets of one
// RVTools export are read together. `second` is the first file beyond one.
class SeveralInventoryFiles : public std::invalid_argument {
 public:
  explicit SeveralInventoryFiles(std::string second);
  const std::string& second() const { return second_; }

 private:
  std::string second_;
};

// An import with what was read, so that its warnings can be labelled as the
// operator knows the file ("CSV", "RVTools").
struct KindedImport {
  ImportKind kind = ImportKind::INVENTORY_CSV;
  ImportResult result;
};

// A workbook when one regular file starts as a zip archive (only a regular file
// is read ahead, so a pipe keeps what it holds); the CSV sheets of an RVTools
// export when a vInfo sheet is among the files or in a folder named; else one
// inventory CSV. Throws SeveralInventoryFiles for several files none of which
// is a vInfo sheet.
ImportInput import_input_of(const std::vector<std::string>& paths);

// Reads `input` with its reader: the RVTools sheets are mapped by
// import_rvtools (only the four sheets it reads are inflated from a workbook),
// an inventory CSV by import_csv. Throws std::runtime_error naming the file
// that could not be read.
ImportResult import_input(const ImportInput& input);

// The label of the warnings of an import of `kind`: "CSV" or "RVTools".
std::string_view warning_label(ImportKind kind);

}  // namespace varnmoor::inventory
