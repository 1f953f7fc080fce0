/*
 * Checks inventory text before import, reads the disk notation of a record, and writes servers
 * back out as CSV. disks_field and parse_disks are two sides of one notation, so a change to its
 * separators must be made in both. export_csv and write_sample both hand a complete text to
 * write_file_atomic.
 */
#include "inventory/inventory_csv.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "inventory/csv_reader.h"
#include "inventory/field_rules.h"
#include "inventory/text_scan.h"
#include "models/launch_network.h"
#include "util/file_io.h"
#include "util/number_format.h"

namespace varnmoor::inventory {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

}  // namespace

// The result is a view into the caller's buffer, which must outlive it. The check runs before the
// mark is skipped, so the reported offset counts from the true start of the file.
std::string_view checked_inventory_text(const std::string& path, std::string_view text) {
  if (const auto bad = first_invalid_utf8(text)) {
    throw std::runtime_error(fmt::format(
        "cannot import {}: the file is not UTF-8 text (invalid byte at offset {}); save it as CSV UTF-8 and "
        "import it again",
        path, *bad));
  }
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  return text;
}

namespace {

// Joins entries with ";" and leaves out the comma when there is no mount: a boot disk of 200 on
// "/" and a data disk of 1000 without a mount give "boot=200,/;data=1000".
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

// Cuts the specification at each ";" and skips blank entries. When no entry remains, as for ";",
// the result is the same as for an empty text: one disk of `total_gb`, or no disk when that is 0.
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
  // One more than the semicolons is an upper bound on the disks, since blank entries count here
  // too; reserving it avoids regrowth.
  for (std::size_t at = spec.find(';'); at != std::string_view::npos; at = spec.find(';', at + 1)) ++entries;
  disks.reserve(entries);
  while (true) {
    const std::size_t semicolon = spec.find(';');
    const std::string_view entry = trim(spec.substr(0, semicolon));
    if (!entry.empty()) {
      DiskSpec& disk = disks.emplace_back();
      std::string_view size_text = entry;
      std::string_view name;
      // A mount is looked for only after an "=". In "data=1000,/u01" the name is "data", the size
      // "1000" and the mount "/u01"; further commas stay in the mount.
      if (const std::size_t equals = entry.find('='); equals != std::string_view::npos) {
        name = trim(entry.substr(0, equals));
        const std::string_view rest = entry.substr(equals + 1);
        const std::size_t comma = rest.find(',');
        size_text = rest.substr(0, comma);
        if (comma != std::string_view::npos) disk.mount = trim(rest.substr(comma + 1));
      }
      if (name.empty()) {
        // The new disk is already in the list, so size() - 1 is its own index: "100;500" gives
        // "disk-0" and "disk-1".
        disk.name = "disk-" + std::to_string(disks.size() - 1);
      } else {
        disk.name.assign(name);
      }
      size_text = trim(size_text);
      double size = 0.0;
      // The inline reader takes plain digits; signs, exponents and longer numbers go to
      // parse_decimal, and what that refuses becomes 0.
      if (!read_plain_decimal(size_text, size)) size = parse_decimal(size_text).value_or(0.0);
      // A size below zero is no size: read as 0, like one that does not parse.
      disk.size_gb = std::max(0.0, size);
      // Counted over the disks kept, so in ";100" the 100 is still the boot disk.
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
  // The header comes from COLUMNS while the values below are listed by position, so a column added
  // or moved there needs the same change in the row list.
  std::vector<std::string> fields(COLUMNS.begin(), COLUMNS.end());
  // The per-server login goes out only where one is set, so exports of
  // inventories without logins keep their columns.
  const bool logins = std::any_of(servers.begin(), servers.end(), [](const SourceServer& s) { return !s.login_user.empty(); });
  if (logins) fields.emplace_back("login_user");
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
              server.notes,
              server.target_subnet_id,
              join_ids(server.target_security_group_ids)};
    // Appended under the same flag as the header name, so every row has as many fields as the
    // header; a server without a login gets an empty one.
    if (logins) fields.push_back(server.login_user);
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
