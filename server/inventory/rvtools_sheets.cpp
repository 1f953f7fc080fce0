/*
 * Picks out the CSV sheets of an RVTools export and reads them into tables. rvtools_csv_files
 * expands folders into sheet files and keeps the list only when one of them is a vInfo sheet;
 * read_rvtools_csv_sheets then reads each file whole, has its text checked and splits it into
 * rows. Both tell a file's sheet by its name first and turn to its header row only when the name
 * says nothing. The functions share constants but no state, so the two steps pass on nothing but
 * the list of paths.
 */
#include "inventory/rvtools_sheets.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "inventory/csv_reader.h"
#include "inventory/field_rules.h"
#include "inventory/inventory_csv.h"
#include "util/file_io.h"

namespace varnmoor::inventory {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SHEETS[] = {VINFO_SHEET, VDISK_SHEET, VPARTITION_SHEET, VNETWORK_SHEET};
constexpr std::string_view FILE_PREFIX = "RVTools_tab";
constexpr std::size_t HEADER_BYTES = 64 * 1024;     // a header line longer than this is no RVTools header
constexpr std::size_t MOST_FOLDER_ENTRIES = 10000;  // a folder of an export holds a few dozen files
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Columns only a vInfo sheet has, in the names of current and older exports.
constexpr std::string_view VINFO_COLUMNS[] = {
    "Powerstate", "Template", "SRM Placeholder", "CPUs", "Memory", "Primary IP Address", "DNS Name",
    "VI SDK Server", "VM UUID", "VM ID", "Provisioned MiB", "Provisioned MB", "In Use MiB", "In Use MB",
    "Total disk capacity MiB", "Total disk capacity MB", "OS according to the configuration file",
    "OS according to the VMware Tools", "Datacenter", "Cluster"};
constexpr std::size_t VINFO_COLUMNS_NEEDED = 3;

// Compares whole names once the spaces around a column are trimmed, so "Capacity MiB" is not found
// in a header that has only "Total disk capacity MiB".
bool has_column(std::span<const std::string> header, std::string_view name) {
  return std::any_of(header.begin(), header.end(),
                     [&](const std::string& column) { return equal_ignoring_case(trim(column), name); });
}

template <std::size_t N>
bool has_any_column(std::span<const std::string> header, const std::string_view (&names)[N]) {
  return std::any_of(std::begin(names), std::end(names), [&](std::string_view name) { return has_column(header, name); });
}

// "RVTools_tabvDisk.csv" names vDisk; empty for any other file name.
std::string_view sheet_of_file_name(const fs::path& path) {
  const std::string file = path.filename().string();
  if (!starts_with_ignoring_case(file, FILE_PREFIX)) return {};
  std::string_view stem = std::string_view(file).substr(FILE_PREFIX.size());
  // The length is tested first because the subtraction would wrap on a shorter stem.
  // "RVTools_tabvDisk.csv" has the stem "vDisk.csv" here and "vDisk" once the four characters are
  // off.
  if (stem.size() < 4 || !equal_ignoring_case(stem.substr(stem.size() - 4), ".csv")) return {};
  stem.remove_suffix(4);
  for (std::string_view sheet : SHEETS) {
    // Returns the constant rather than the stem, which points into the local file name and would
    // dangle.
    if (equal_ignoring_case(stem, sheet)) return sheet;
  }
  return {};
}

// The first record of a regular file, or nothing when it cannot be read. A
// pipe or device is not read: what was read of it would be lost to the import.
std::vector<std::string> header_of_file(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return {};
  std::ifstream file(path, std::ios::binary);
  std::string head(HEADER_BYTES, '\0');
  file.read(head.data(), std::streamsize(head.size()));
  // A file shorter than the buffer fills only part of it, so the zero bytes behind its text are
  // cut off. A file that did not open counts 0 bytes and leaves empty text.
  head.resize(std::size_t(std::max<std::streamsize>(file.gcount(), 0)));
  std::string_view text = head;
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  std::vector<std::string> header;
  CsvReader reader(text);
  if (!reader.next(header)) header.clear();
  return header;
}

std::string_view sheet_of_file(const fs::path& path) {
  const std::string_view by_name = sheet_of_file_name(path);
  // The file is opened only when its name does not settle the question.
  return by_name.empty() ? rvtools_sheet_of_header(header_of_file(path)) : by_name;
}

// The sheets import_rvtools reads from an export's folder, in name order.
std::vector<fs::path> sheets_in_folder(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  std::size_t entries = 0;
  // With an error code nothing is thrown here: a folder that cannot be opened gives no sheets, and
  // a failed step ends the loop with the sheets found up to then.
  for (fs::directory_iterator it(folder, error), end; !error && it != end && entries < MOST_FOLDER_ENTRIES;
       it.increment(error), ++entries) {
    if (!sheet_of_file_name(it->path()).empty() && it->is_regular_file(error)) found.push_back(it->path());
  }
  // A directory is iterated in no set order; sorting makes the order of the sheets, and so of the
  // imported servers, the same on each run.
  std::sort(found.begin(), found.end());
  return found;
}

// The whole text of a sheet file, bounded and checked to be UTF-8.
std::string read_sheet_text(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  // Tested before reading, so that an oversized file is not loaded at all. Where the size cannot
  // be told, the test after the read is the one that holds the bound.
  if (!error && size > MAX_SHEET_BYTES) {
    throw std::runtime_error(fmt::format("cannot import {}: it holds {} bytes, more than the {} an RVTools sheet may "
                                         "have; is it an RVTools CSV sheet?",
                                         path.string(), size, MAX_SHEET_BYTES));
  }
  std::string text = read_file(path);
  if (text.size() > MAX_SHEET_BYTES) {  // grew while being read
    throw std::runtime_error(fmt::format("cannot import {}: it holds more than the {} bytes an RVTools sheet may have",
                                         path.string(), MAX_SHEET_BYTES));
  }
  // Only the length of the checked text is used, so it has to be the tail of what was read. If a
  // three-byte mark is dropped from 100 bytes, 97 remain and the first 3 are erased.
  const std::size_t checked = checked_inventory_text(path.string(), text).size();
  text.erase(0, text.size() - checked);
  return text;
}

}  // namespace

bool looks_like_rvtools_vinfo(std::span<const std::string> header) {
  if (!has_column(header, "VM") || has_column(header, "hostname") || has_column(header, "ip_address")) return false;
  // Counts the listed names that occur, not the header's columns, so a repeated column counts
  // once. VM, Powerstate, CPUs and Memory give 3 and pass; VM, CPUs and Memory give 2 and do not.
  const auto vinfo_columns = std::count_if(std::begin(VINFO_COLUMNS), std::end(VINFO_COLUMNS),
                                           [&](std::string_view name) { return has_column(header, name); });
  return std::size_t(vinfo_columns) >= VINFO_COLUMNS_NEEDED;
}

std::string_view rvtools_sheet_of_header(std::span<const std::string> header) {
  if (looks_like_rvtools_vinfo(header)) return VINFO_SHEET;
  // Without a "Disk" column only vNetwork is left to consider, and it needs "VM" plus one of its
  // own columns.
  if (!has_column(header, "VM") || !has_column(header, "Disk")) {
    static constexpr std::string_view NETWORK_COLUMNS[] = {"Adapter", "Mac Address", "IPv4 Address"};
    return has_column(header, "VM") && has_any_column(header, NETWORK_COLUMNS) ? VNETWORK_SHEET : std::string_view();
  }
  static constexpr std::string_view PARTITION_COLUMNS[] = {"Consumed MiB", "Consumed MB", "Free MiB", "Free MB"};
  static constexpr std::string_view DISK_COLUMNS[] = {"Capacity MiB", "Capacity MB"};
  // Has to come before the capacity test: a header with both "Capacity MiB" and "Free MiB" is a
  // vPartition sheet and would otherwise be taken for vDisk.
  if (has_any_column(header, PARTITION_COLUMNS)) return VPARTITION_SHEET;
  if (has_any_column(header, DISK_COLUMNS)) return VDISK_SHEET;
  return {};
}

SheetTable read_csv_sheet(std::string sheet_name, std::string_view text, const std::string& source) {
  SheetTable sheet{.name = std::move(sheet_name), .rows = {}};
  CsvReader reader(text);
  std::vector<std::string_view> fields;
  std::size_t cells = 0;
  for (std::size_t number = 1; reader.next(fields); ++number) {
    while (!fields.empty() && fields.back().empty()) fields.pop_back();
    // Measured after trailing empty cells are dropped, so a row padded with thousands of empty
    // columns is not refused for them.
    if (fields.size() > MAX_SHEET_COLUMNS) {
      throw std::runtime_error(fmt::format(
          "cannot import {}: its row {} has {} columns, more than the {} an RVTools sheet may have; is it an "
          "RVTools CSV sheet?",
          source, number, fields.size(), MAX_SHEET_COLUMNS));
    }
    cells += fields.size();
    if (cells > MAX_SHEET_CELLS) {
      throw std::runtime_error(fmt::format(
          "cannot import {}: it holds more than the {} cells an RVTools sheet may have (at row {})", source,
          MAX_SHEET_CELLS, number));
    }
    // The row gets its own strings, since the views in fields are replaced by the next record. A
    // record with no cells left is still added.
    sheet.rows.push_back(SheetRow{.number = number, .cells = {fields.begin(), fields.end()}});
  }
  return sheet;
}

std::vector<fs::path> rvtools_csv_files(std::span<const std::string> paths) {
  std::vector<fs::path> files;
  for (const std::string& path : paths) {
    std::error_code error;
    // A path that is not a folder, or cannot be looked at, is kept as a file, so a wrong path
    // among good ones is reported when the sheets are read.
    if (fs::is_directory(path, error)) {
      const auto in_folder = sheets_in_folder(path);
      files.insert(files.end(), in_folder.begin(), in_folder.end());
    } else {
      files.emplace_back(path);
    }
  }
  // Stops at the first vInfo sheet, so files after it are not opened here.
  const bool has_vinfo = std::any_of(files.begin(), files.end(),
                                     [](const fs::path& file) { return sheet_of_file(file) == VINFO_SHEET; });
  if (!has_vinfo) files.clear();
  return files;
}

std::vector<SheetTable> read_rvtools_csv_sheets(std::span<const fs::path> paths) {
  std::vector<SheetTable> sheets;
  for (const fs::path& path : paths) {
    const std::string text = read_sheet_text(path);
    std::string_view name = sheet_of_file_name(path);
    SheetTable sheet = read_csv_sheet(std::string(name), text, path.string());
    if (name.empty() && !sheet.rows.empty()) name = rvtools_sheet_of_header(sheet.rows.front().cells);
    // A file that neither name nor header identifies is named by its stem: "notes.csv" becomes
    // "notes".
    sheet.name = name.empty() ? path.stem().string() : std::string(name);
    sheets.push_back(std::move(sheet));
  }
  return sheets;
}

}  // namespace varnmoor::inventory
