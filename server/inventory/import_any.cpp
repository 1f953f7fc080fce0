/*
 * Sorts the named paths into one of three import kinds, then hands the files to the reader for
 * that kind. import_input_of tries the kinds in a fixed order: a lone zip archive, then RVTools
 * CSV sheets, then a single inventory CSV. import_input switches on the stored kind alone and does
 * not look at the content again.
 */
#include "inventory/import_any.h"

#include <fcntl.h>

#include <array>

#include "inventory/rvtools_import.h"
#include "inventory/rvtools_sheets.h"
#include "inventory/xlsx_reader.h"
#include "util/descriptor.h"
#include "util/file_io.h"

namespace varnmoor::inventory {

namespace {

constexpr std::string_view ZIP_SIGNATURE("PK\x03\x04", 4);

// Any failure here (missing path, refused open, fewer than four bytes) answers false, so the path
// goes on to the CSV kinds instead of failing at this point.
bool is_zip_archive(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  std::array<char, ZIP_SIGNATURE.size()> head{};
  const long got = read_fully(file.get(), head.data(), head.size());
  return got == long(head.size()) && std::string_view(head.data(), head.size()) == ZIP_SIGNATURE;
}

}  // namespace

// The base is initialised before `second_`, so the message has copied `second` by the time it is
// moved from.
SeveralInventoryFiles::SeveralInventoryFiles(std::string second)
    : std::invalid_argument(
          "one inventory CSV is imported at a time, but '" + second +
          "' was given as well; several files are read only as the CSV sheets of one RVTools export "
          "(RVTools_tabvInfo.csv, RVTools_tabvDisk.csv, ...), and none of these is a vInfo sheet"),
      second_(std::move(second)) {}

ImportInput import_input_of(const std::vector<std::string>& paths) {
  if (paths.size() == 1 && is_zip_archive(paths.front())) return {.kind = ImportKind::WORKBOOK, .files = {paths.front()}};
  ImportInput sheets{.kind = ImportKind::RVTOOLS_CSV_SHEETS, .files = rvtools_csv_files(paths)};
  if (!sheets.files.empty()) return sheets;
  if (paths.size() > 1) throw SeveralInventoryFiles(paths[1]);
  ImportInput csv;
  // With no paths the list stays empty, which import_input answers with an empty result.
  if (!paths.empty()) csv.files.emplace_back(paths.front());
  return csv;
}

ImportResult import_input(const ImportInput& input) {
  switch (input.kind) {
    case ImportKind::RVTOOLS_CSV_SHEETS:
      return import_rvtools(read_rvtools_csv_sheets(input.files));
    case ImportKind::WORKBOOK: {
      const SheetChoice sheets{std::string(VINFO_SHEET), std::string(VDISK_SHEET), std::string(VPARTITION_SHEET),
                               std::string(VNETWORK_SHEET)};
      return import_rvtools(read_xlsx(input.files.front(), {}, sheets));
    }
    case ImportKind::INVENTORY_CSV:
      break;
  }
  if (input.files.empty()) return {};
  return import_csv(input.files.front().string());
}

std::string_view warning_label(ImportKind kind) { return kind == ImportKind::INVENTORY_CSV ? "CSV" : "RVTools"; }

}  // namespace varnmoor::inventory
