#include "inventory/inventory_csv.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "inventory/csv_reader.h"
#include "inventory/field_rules.h"
#include "inventory/row_repair.h"
#include "inventory/text_scan.h"
#include "util/file_buffer.h"
#include "util/file_io.h"
#include "util/huge_pages.h"
#include "util/number_format.h"

namespace varnmoor::inventory {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool all_blank(const Record& record) {
  return std::all_of(record.begin(), record.end(), [](std::string_view value) { return trim(value).empty(); });
}

}  // namespace

std::string_view checked_inventory_text(const std::string& path, std::string_view text) {
  if (const auto bad = first_invalid_utf8(text)) {
    throw std::runtime_error(fmt::format(
        "cannot import {}: the file is not UTF-8 text (invalid byte at offset {}); save it as CSV UTF-8 and "
        "import it again",
        path, *bad));
  }
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

namespace {

// Room for the next server. The room grows by what the records read so far
// suggest for the whole text (as many servers per byte in the rest as in what
// was read), so a large inventory is built in a few buffers (advised for huge
// pages) instead of being moved at every doubling; each step is at most 64
// times the servers read (64, 4096, then the estimate for a file of 262,144
// servers or fewer: two moves, the second of at most 4096 servers), so line
// feeds that hold no record (blank lines, or line breaks inside one cell) never
// reserve much room that is not used.
void make_room(std::vector<SourceServer>& servers, std::size_t bytes_read, std::size_t bytes_total) {
  if (servers.size() < servers.capacity()) return;
  constexpr std::size_t kFirstRoom = 64;
  constexpr std::size_t kMostGrowth = 64;
  const std::size_t read = servers.size();
  std::size_t wanted = kFirstRoom;
  if (read > 0) {
    const double per_byte = double(read) / double(std::max<std::size_t>(bytes_read, 1));
    const double estimate = per_byte * double(bytes_total) * 1.01 + 1.0;
    wanted = estimate >= double(read * kMostGrowth) ? read * kMostGrowth
                                                     : std::max(read + 1, std::size_t(estimate));
  }
  servers.reserve(wanted);
  advise_huge_pages(servers.data(), servers.capacity() * sizeof(SourceServer));
}

// Line number in the file of a position, by counting line ends from the last
// position asked for; positions are asked for in increasing order, so the
// whole text is counted at most once.
class FileLines {
 public:
  explicit FileLines(std::string_view text) : text_(text) {}
  std::size_t line_at(std::size_t offset) {
    line_ += count_line_ends(text_.substr(counted_, offset - counted_));
    counted_ = offset;
    return line_;
  }

 private:
  std::string_view text_;
  std::size_t counted_ = 0;
  std::size_t line_ = 1;
};

// "file line 4" or "file lines 4 to 9".
std::string file_lines_text(std::size_t first, std::size_t last) {
  return first == last ? fmt::format("file line {}", first) : fmt::format("file lines {} to {}", first, last);
}

// A record that a quoted field ran on over line ends. When it then needed the
// shifted-row repair, the surplus fields most likely came from the lines it
// swallowed (a stray opening quote), so no repair is trusted; a quote never
// closed is reported even without a repair, since it swallowed the rest.
std::optional<std::string> run_on_warning(const CsvReader& reader, FileLines& lines, int line_no,
                                          const RecordLayout::Repair* repair) {
  if (!repair && !reader.record_quote_unclosed()) return std::nullopt;
  const std::size_t inner = reader.record_inner_line_ends();
  if (inner == 0) return std::nullopt;
  const std::size_t first = lines.line_at(reader.record_start());
  const std::string swallowed = file_lines_text(first + 1, first + inner);
  if (!repair) {
    return fmt::format(
        "line {}: a double quote in this row is never closed, so {} (the rest of the file) became part of one "
        "of its fields. Close the quote in the CSV.",
        line_no, swallowed);
  }
  return fmt::format(
      "line {}: a quoted field runs on from file line {} over {}, which became part of this row (is a closing "
      "double quote missing?); the row then had {} extra field(s) and could not be repaired confidently (best "
      "guess: '{}'). Check the quotes in the CSV.",
      line_no, first, swallowed, repair->surplus, repair->column);
}

std::string disks_field(const std::vector<DiskSpec>& disks) {
  std::string field;
  for (const auto& disk : disks) {
    if (!field.empty()) field += ';';
    field += disk.name + "=" + format_general(disk.size_gb);
    if (!disk.mount.empty()) field += "," + disk.mount;
  }
  return field;
}

void append_line(std::string& out, std::span<const std::string> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    append_csv_field(out, fields[i]);
  }
  out += "\r\n";
}

}  // namespace

ImportResult import_csv(const std::string& path_or_text, bool is_text) {
  std::string_view text = path_or_text;
  std::optional<FileBuffer> file_buffer;  // a file's text, read straight into place
  std::string file_text;                  // or, where that cannot be done, the usual way
  if (!is_text) {
    file_buffer = FileBuffer::read(path_or_text);
    if (!file_buffer) file_text = read_file(path_or_text);
    text = checked_inventory_text(path_or_text, file_buffer ? file_buffer->view() : std::string_view(file_text));
  }

  ImportResult result;
  if (trim(text).empty()) {
    result.warnings.emplace_back("file is empty");
    return result;
  }
  CsvReader reader(text);
  Record header;
  reader.next(header);
  const RecordLayout layout(header);
  result.columns = layout.recognised_columns();

  FileLines lines(text);
  Record record;
  RecordLayout::Repair repair;
  int line_no = 1;
  while (reader.next(record)) {
    ++line_no;
    if (all_blank(record)) continue;
    const bool repaired = layout.repair(record, line_no, repair);
    if (auto run_on = run_on_warning(reader, lines, line_no, repaired ? &repair : nullptr)) {
      result.warnings.push_back(std::move(*run_on));
    } else if (repaired) {
      result.warnings.push_back(std::move(repair.warning));
    }
    const FieldValues fields = repaired ? layout.field_values(repair.values) : layout.record_field_values(record);
    make_room(result.servers, reader.record_start(), text.size());
    convert_record(fields, line_no, result.servers.emplace_back(), result.warnings);
  }
  if (result.servers.empty()) result.warnings.emplace_back("no data rows found");
  return result;
}

std::vector<DiskSpec> parse_disks(std::string_view spec, double total_gb) {
  auto whole_disk = [&]() {
    std::vector<DiskSpec> disks;
    if (total_gb != 0.0) disks.push_back(DiskSpec{.name = "disk-0", .size_gb = total_gb, .boot = true});
    return disks;
  };
  spec = trim(spec);
  if (spec.empty()) return whole_disk();

  std::vector<DiskSpec> disks;
  std::size_t entries = 1;
  for (std::size_t at = spec.find(';'); at != std::string_view::npos; at = spec.find(';', at + 1)) ++entries;
  disks.reserve(entries);
  while (true) {
    const std::size_t semicolon = spec.find(';');
    const std::string_view entry = trim(spec.substr(0, semicolon));
    if (!entry.empty()) {
      DiskSpec& disk = disks.emplace_back();
      std::string_view size_text = entry;
      std::string_view name;
      if (const std::size_t equals = entry.find('='); equals != std::string_view::npos) {
        name = trim(entry.substr(0, equals));
        const std::string_view rest = entry.substr(equals + 1);
        const std::size_t comma = rest.find(',');
        size_text = rest.substr(0, comma);
        if (comma != std::string_view::npos) disk.mount = trim(rest.substr(comma + 1));
      }
      if (name.empty()) {
        disk.name = "disk-" + std::to_string(disks.size() - 1);
      } else {
        disk.name.assign(name);
      }
      size_text = trim(size_text);
      double size = 0.0;
      if (!read_plain_decimal(size_text, size)) size = parse_decimal(size_text).value_or(0.0);
      // A size below zero is no size: read as 0, like one that does not parse.
      disk.size_gb = std::max(0.0, size);
      disk.boot = disks.size() == 1;
    }
    if (semicolon == std::string_view::npos) break;
    spec.remove_prefix(semicolon + 1);
  }
  if (disks.empty()) return whole_disk();
  return disks;
}

std::string to_csv_text(std::span<const SourceServer> servers) {
  std::string out;
  std::vector<std::string> fields(COLUMNS.begin(), COLUMNS.end());
  append_line(out, fields);
  for (const auto& server : servers) {
    fields = {server.hostname,
              server.ip_address,
              to_string(server.server_type),
              server.hypervisor,
              server.os_name,
              server.os_version,
              server.architecture,
              std::to_string(server.cpus),
              format_real(server.ram_gb),
              server.disks.empty() ? std::string("0") : format_real(server.total_disk_gb()),
              disks_field(server.disks),
              to_string(server.method),
              std::to_string(server.wave),
              std::to_string(server.priority),
              server.app_name,
              server.environment,
              server.image_path,
              server.image_format,
              server.notes};
    append_line(out, fields);
  }
  return out;
}

std::size_t export_csv(std::span<const SourceServer> servers, const std::filesystem::path& path) {
  write_file_atomic(path, to_csv_text(servers));
  return servers.size();
}

std::filesystem::path write_sample(const std::filesystem::path& path) {
  write_file_atomic(path, SAMPLE_CSV);
  return path;
}

}  // namespace varnmoor::inventory
