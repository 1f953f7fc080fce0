#include "inventory/row_conversion.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "inventory/check_ports_field.h"
#include "inventory/field_rules.h"
#include "inventory/server_limits.h"
#include "models/launch_network.h"
#include "util/number_format.h"

namespace varnmoor::inventory {

namespace {

constexpr std::string_view FIELD_NAMES[FIELD_COUNT] = {
    "hostname", "ip_address",  "server_type", "hypervisor", "os_name",      "os_version", "architecture",
    "cpus",     "ram_gb",      "total_disk_gb", "disks",    "method",       "wave",       "priority",
    "app_name", "environment", "image_path",  "image_format", "notes",      "target_instance_type",
    "login_user", "target_subnet_id", "target_security_group_ids", "check_ports"};

constexpr Alias ALIASES[] = {
    {"host", "hostname"},          {"name", "hostname"},          {"server", "hostname"},
    {"server_name", "hostname"},   {"ip", "ip_address"},          {"ipaddress", "ip_address"},
    {"address", "ip_address"},     {"type", "server_type"},       {"kind", "server_type"},
    {"os", "os_name"},             {"operatingsystem", "os_name"}, {"vcpu", "cpus"},
    {"vcpus", "cpus"},             {"cores", "cpus"},             {"cpu", "cpus"},
    {"ram", "ram_gb"},             {"memory_gb", "ram_gb"},       {"memory", "ram_gb"},
    {"mem_gb", "ram_gb"},          {"disk_gb", "total_disk_gb"},  {"storage_gb", "total_disk_gb"},
    {"disk", "total_disk_gb"},     {"migration_method", "method"}, {"target_type", "target_instance_type"},
    {"instancetype", "target_instance_type"}, {"image", "image_path"}, {"ova", "image_path"},
    {"app", "app_name"},           {"application", "app_name"},   {"env", "environment"},
    {"comment", "notes"},          {"description", "notes"},      {"vm", "hostname"},
    {"vm_name", "hostname"},
};

// The one alias of hostname that may name something else: in an inventory of
// VMs, the ESXi host each VM runs on.
constexpr std::string_view HOST_ALIAS = "host";

std::string_view value_of(const FieldValues& values, Field field) { return values[std::size_t(field)]; }

// A number field with its default; a value that does not parse gives the
// default and a warning naming the column, and so does one too large for its
// field, with a warning that it is out of range and `too_large` set (a size
// or count is then left empty rather than defaulted). Every number field is a
// count or a size, so a value below zero is treated like a missing one, with
// a warning.
double read_number(const FieldValues& values, Field field, double fallback, int line_no,
                   std::vector<std::string>& warnings, bool& too_large) {
  const std::string_view text = value_of(values, field);
  if (text.empty()) return fallback;
  double number = 0.0;
  if (!read_number_field(text, number)) {
    too_large = number_field_too_large(text);
    const std::string_view problem = too_large ? "out of range" : "non-numeric";
    warnings.push_back(fmt::format("line {}: {} {}='{}'", line_no, problem, field_name(field), text));
    return fallback;
  }
  if (number < 0.0) {
    warnings.push_back(fmt::format("line {}: negative {}='{}', using the default {}", line_no, field_name(field),
                                   text, format_general(fallback)));
    return fallback;
  }
  return number;
}

// A whole-number field: read_number truncated toward zero, 0 replaced by the
// default; a number too large for a count is out of range like one too large
// to read.
int read_count(const FieldValues& values, Field field, int fallback, int line_no, std::vector<std::string>& warnings,
               bool& too_large) {
  const double number = read_number(values, field, fallback, line_no, warnings, too_large);
  const double truncated = std::trunc(number);
  if (truncated > std::numeric_limits<int>::max() || truncated < std::numeric_limits<int>::min()) {
    warnings.push_back(
        fmt::format("line {}: out of range {}='{}'", line_no, field_name(field), value_of(values, field)));
    too_large = true;
    return fallback;
  }
  const int count = static_cast<int>(truncated);
  return count == 0 ? fallback : count;
}

}  // namespace

std::string_view field_name(Field field) { return FIELD_NAMES[std::size_t(field)]; }

std::span<const Alias> aliases() { return ALIASES; }

namespace {

// A header name trimmed, lower-cased, blanks and hyphens as "_", before any alias.
std::string header_key(std::string_view name) {
  std::string key = ascii_lower(trim(name));
  for (char& c : key) {
    if (c == ' ' || c == '-') c = '_';
  }
  return key;
}

}  // namespace

bool is_host_alias(std::string_view header_name) { return header_key(header_name) == HOST_ALIAS; }

std::optional<std::string> esxi_host_column(std::span<const std::string_view> header_names) {
  std::optional<std::string_view> host, vm;
  for (std::string_view name : header_names) {
    if (name.empty() || field_of_header(name) != Field::hostname) continue;
    if (is_host_alias(name)) {
      host = name;
    } else {
      vm = name;
    }
  }
  if (!host || !vm) return std::nullopt;
  return fmt::format(
      "line 1: columns '{}' and '{}' could both be the host name; host names are read from '{}', and '{}' (most "
      "likely the ESXi host each VM runs on) is not imported",
      *vm, *host, *vm, *host);
}

std::string normalise_header(std::string_view name) {
  std::string key = header_key(name);
  for (const auto& alias : ALIASES) {
    if (alias.alias == key) return std::string(alias.canonical);
  }
  return key;
}

std::optional<Field> field_of_header(std::string_view header_name) {
  const std::string key = normalise_header(header_name);
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    if (FIELD_NAMES[i] == key) return Field(i);
  }
  return std::nullopt;
}

void convert_record(const FieldValues& values, int line_no, SourceServer& server, std::vector<std::string>& warnings) {
  server.hostname = value_of(values, Field::hostname);
  if (server.hostname.empty()) {
    server.hostname = fmt::format("server-{:03d}", line_no);
    warnings.push_back(fmt::format("line {}: missing hostname, generated '{}'", line_no, server.hostname));
  }
  server.ip_address = value_of(values, Field::ip_address);
  server.server_type = server_type_from(value_of(values, Field::server_type), value_of(values, Field::hypervisor));
  server.hypervisor = hypervisor_from(value_of(values, Field::hypervisor));
  server.os_name = value_of(values, Field::os_name);
  if (server.os_name.empty()) server.os_name = "Unknown";
  server.os_version = value_of(values, Field::os_version);
  server.architecture = value_of(values, Field::architecture);
  if (server.architecture.empty()) server.architecture = "x86_64";

  // A size or count too large for its field is past the server limits too:
  // left empty (check_server_limits), never sized on as its default.
  bool cpus_too_large = false, ram_too_large = false, disk_too_large = false;
  const int cpus = read_count(values, Field::cpus, 2, line_no, warnings, cpus_too_large);
  server.cpus = cpus_too_large ? 0 : cpus;
  const double ram_gb = read_number(values, Field::ram_gb, 4.0, line_no, warnings, ram_too_large);
  server.ram_gb = ram_too_large ? 0.0 : ram_gb == 0.0 ? 4.0 : ram_gb;
  const double total_disk_gb = read_number(values, Field::total_disk_gb, 0.0, line_no, warnings, disk_too_large);
  server.disks = parse_disks(value_of(values, Field::disks), total_disk_gb);
  if (disk_too_large && server.disks.empty()) server.disks.assign(1, DiskSpec{.name = "disk-0", .boot = true});

  server.notes = value_of(values, Field::notes);
  server.app_name = value_of(values, Field::app_name);
  server.environment = value_of(values, Field::environment);
  server.image_path = value_of(values, Field::image_path);

  const std::optional<MigrationMethod> method = method_from(value_of(values, Field::method));
  if (!method) {
    warnings.push_back(fmt::format("line {}: unknown method '{}', defaulting to MGN", line_no,
                                   ascii_upper(value_of(values, Field::method))));
  }
  server.method = method.value_or(MigrationMethod::MGN);
  if (server.method == MigrationMethod::MGN && !server.image_path.empty()) server.method = MigrationMethod::VMIE;
  if (server.server_type == ServerType::PHYSICAL && server.method == MigrationMethod::VMIE) {
    server.method = MigrationMethod::MGN;
    warnings.push_back(
        fmt::format("line {}: physical servers cannot use VM Import/Export, switching to MGN", line_no));
  }

  bool ignored = false;  // wave and priority are no size: one too large gets the default
  server.wave = read_count(values, Field::wave, 1, line_no, warnings, ignored);
  server.priority = read_count(values, Field::priority, 5, line_no, warnings, ignored);
  server.image_format = image_format_from(value_of(values, Field::image_format), server.image_path);
  server.target_instance_type = value_of(values, Field::target_instance_type);
  server.login_user = value_of(values, Field::login_user);
  server.target_subnet_id = value_of(values, Field::target_subnet_id);
  server.target_security_group_ids = split_ids(value_of(values, Field::target_security_group_ids));
  server.check_ports = read_check_ports(value_of(values, Field::check_ports), line_no, warnings);
  server.discovered = true;
  if (!within_server_limits(server)) check_server_limits(server, fmt::format("line {}", line_no), warnings);
}

RowResult row_to_server(const CsvRow& row, int line_no) {
  std::vector<std::string_view> names;
  names.reserve(row.size());
  for (const auto& entry : row) names.push_back(entry.first);
  const bool skip_host_alias = esxi_host_column(names).has_value();
  FieldValues values{};
  for (const auto& [name, value] : row) {
    if (name.empty() || (skip_host_alias && is_host_alias(name))) continue;
    if (const auto field = field_of_header(name)) values[std::size_t(*field)] = trim(value);
  }
  RowResult result;
  convert_record(values, line_no, result.server, result.warnings);
  return result;
}

}  // namespace varnmoor::inventory
