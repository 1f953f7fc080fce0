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

// The text of an inventory file: checked to be UTF-8, a leading byte-order
// mark skipped.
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

// Room for one server per line, so that a large inventory is built in one
// buffer (advised for huge pages) instead of being moved as it grows.
void reserve_servers(std::vector<SourceServer>& servers, std::string_view text) {
  std::size_t lines = count_byte(text, '\n');
  if (lines == 0) lines = count_byte(text, '\r');
  servers.reserve(lines + 1);
  advise_huge_pages(servers.data(), servers.capacity() * sizeof(SourceServer));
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

  reserve_servers(result.servers, text);
  Record record;
  RecordLayout::Repair repair;
  int line_no = 1;
  while (reader.next(record)) {
    ++line_no;
    if (all_blank(record)) continue;
    const bool repaired = layout.repair(record, line_no, repair);
    if (repaired) result.warnings.push_back(std::move(repair.warning));
    const FieldValues fields = repaired ? layout.field_values(repair.values) : layout.record_field_values(record);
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
      const auto plain_size = parse_plain_decimal(size_text);
      disk.size_gb = plain_size ? *plain_size : parse_decimal(size_text).value_or(0.0);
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
