// The inventory CSV file: forgiving import (header aliases, unit suffixes,
// defaults, repair of rows shifted by an unquoted comma), export, and the sample
// fleet of ten servers.
//
// Import problems are warnings ("line N: ..."), never errors; only a file that
// cannot be read or is not UTF-8 fails. No state; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/records.h"
#include "models/source_server.h"

namespace varnmoor::inventory {

// The columns export writes, in order.
inline constexpr std::array<std::string_view, 21> COLUMNS{
    "hostname", "ip_address", "server_type", "hypervisor", "os_name", "os_version", "architecture",
    "cpus",     "ram_gb",     "total_disk_gb", "disks",    "method",  "wave",       "priority",
    "app_name", "environment", "image_path",  "image_format", "notes", "target_subnet_id",
    "target_security_group_ids"};

struct Alias {
  std::string_view alias;
  std::string_view canonical;
};
// Alternative header names (after normalisation) and the column each stands for.
std::span<const Alias> aliases();

// The demo inventory: ten servers, LF line ends, only the disks field quoted.
extern const std::string_view SAMPLE_CSV;

struct ImportResult {
  std::vector<SourceServer> servers;   // in file order
  std::vector<std::string> warnings;   // in order of occurrence
  // Canonical names of the header's columns that import reads, in header
  // order; empty when the first line names none (the text is then most likely
  // not an inventory at all).
  std::vector<std::string> columns;
};

// Imports a CSV file at `path_or_text`, or with `is_text` the CSV text itself.
// A file is read as UTF-8 with a leading byte-order mark skipped. Throws
// std::runtime_error when the file cannot be read or is not valid UTF-8;
// nothing is imported then.
ImportResult import_csv(const std::string& path_or_text, bool is_text = false);

// Where import_csv starts the second of two pieces it imports at once, on two
// threads: just past a line feed two fifths into a text of a few megabytes or
// more, on a machine with two cores or more; std::string_view::npos where it
// imports the text in one piece.
std::size_t second_piece_start(std::string_view text);

// Imports a checked text (see checked_inventory_text) the way import_csv does,
// with the records from the one that begins at `split` on imported on a
// second thread at the same time. Where no record begins at `split` (inside a
// quoted field over several lines, say), or `split` is npos, the whole text
// is imported on this thread. The result is the same in every case;
// `two_pieces`, when given, tells whether a second thread imported a piece.
ImportResult import_csv_text(std::string_view text, std::size_t split, bool* two_pieces = nullptr);

// The text of an inventory named `path` (or "standard input"): checked to be
// UTF-8, a leading byte-order mark skipped. Throws std::runtime_error naming
// it otherwise. import_csv does this for a file; text read elsewhere goes
// through it before import_csv(text, true).
std::string_view checked_inventory_text(const std::string& path, std::string_view text);

// Writes `servers` as CSV (COLUMNS header, CR LF, minimal quoting) replacing the
// file at `path` whole. Returns the number of servers written. Throws
// std::runtime_error when the file cannot be written.
std::size_t export_csv(std::span<const SourceServer> servers, const std::filesystem::path& path);
// The text export_csv writes.
std::string to_csv_text(std::span<const SourceServer> servers);

// Writes SAMPLE_CSV to `path`, replacing any file there; returns `path`.
std::filesystem::path write_sample(const std::filesystem::path& path);

// Reads a disk specification: "100", "100;500", "boot=200,/;data=1000,/u01".
// The first entry is the boot disk. An empty spec with total_gb != 0 gives one
// boot disk "disk-0" of total_gb. Sizes that do not parse become 0.
std::vector<DiskSpec> parse_disks(std::string_view spec, double total_gb);

// One record as (header name, value) pairs in column order; later columns win
// when two names normalise alike.
using CsvRow = std::vector<std::pair<std::string, std::string>>;

struct RowResult {
  SourceServer server;
  std::vector<std::string> warnings;
};

// Converts one record (after any repair) into a server; `line_no` numbers the
// warnings.
RowResult row_to_server(const CsvRow& row, int line_no);

// Header name as import reads it: trimmed, lower-case, blanks and hyphens as
// "_", then an alias replaced by its canonical name.
std::string normalise_header(std::string_view name);

// Number fields may carry "GB" or "GiB" (removed, the number taken as GB) or
// "TB" or "TiB" (removed, the number scaled by this factor): "2TB" reads as
// 2048 GB, matching the binary sense in which GB and GiB are treated alike.
inline constexpr double GB_PER_TB = 1024.0;

}  // namespace varnmoor::inventory
