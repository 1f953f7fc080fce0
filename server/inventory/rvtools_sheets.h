// Recognising an RVTools export of vCenter saved as CSV sheets (one file per
// tab: RVTools_tabvInfo.csv, RVTools_tabvDisk.csv, ...) and reading those
// sheets as SheetTables for import_rvtools.
//
// Files are read whole but bounded (size, columns, cells), checked to be UTF-8
// like the inventory CSV. No state; safe from any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/sheet_table.h"

namespace varnmoor::inventory {

// The sheets import_rvtools reads, as RVTools names its tabs.
inline constexpr std::string_view VINFO_SHEET = "vInfo";
inline constexpr std::string_view VDISK_SHEET = "vDisk";
inline constexpr std::string_view VPARTITION_SHEET = "vPartition";
inline constexpr std::string_view VNETWORK_SHEET = "vNetwork";

// Bounds on one CSV sheet: far above what a 100,000-VM export holds.
inline constexpr std::size_t MAX_SHEET_BYTES = std::size_t(256) << 20;
inline constexpr std::size_t MAX_SHEET_COLUMNS = 1024;
inline constexpr std::size_t MAX_SHEET_CELLS = std::size_t(24) << 20;

// True when a header row is that of a vInfo sheet: a "VM" column and at least
// three more columns only vInfo has ("Powerstate", "Template", "CPUs",
// "Memory", "DNS Name", ...), in any case, and none of the inventory CSV's own
// column names (hostname, ip_address).
bool looks_like_rvtools_vinfo(std::span<const std::string> header);

// The sheet a header row belongs to (VINFO_SHEET, VDISK_SHEET, ...), or empty
// when it is none of the four import_rvtools reads.
std::string_view rvtools_sheet_of_header(std::span<const std::string> header);

// A CSV sheet's text (UTF-8, any byte-order mark already removed) as a
// SheetTable named `sheet_name`; rows are numbered by record from 1 (the
// header), as the spreadsheet numbered them, and trailing empty cells are
// dropped. `source` names the text in errors. Throws std::runtime_error when a
// bound is passed.
SheetTable read_csv_sheet(std::string sheet_name, std::string_view text, const std::string& source);

// The CSV files of an RVTools export among `paths` (files, or folders holding
// RVTools_tab*.csv sheets): every file given, and the four sheets
// import_rvtools reads from each folder. Empty when the input is not an
// RVTools export: no vInfo sheet among them, by file name or header. Reads
// only the first line of each regular file; other files (pipes, devices) and
// files it cannot read are told by their name alone.
std::vector<std::filesystem::path> rvtools_csv_files(std::span<const std::string> paths);

// Reads the CSV sheets at `paths` (as rvtools_csv_files gives them). Each
// sheet is named by its file name ("RVTools_tabvDisk.csv" is vDisk) or else by
// its header. Throws std::runtime_error naming the file when one cannot be
// read, is not UTF-8 or passes a bound; nothing is returned then.
std::vector<SheetTable> read_rvtools_csv_sheets(std::span<const std::filesystem::path> paths);

}  // namespace varnmoor::inventory
