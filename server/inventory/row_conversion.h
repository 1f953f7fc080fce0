// Turning one inventory record into a SourceServer: the canonical fields the
// import reads, header normalisation, defaults, corrections and their warnings.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/inventory_csv.h"

namespace varnmoor::inventory {

// The canonical columns import reads.
enum class Field {
  hostname,
  ip_address,
  server_type,
  hypervisor,
  os_name,
  os_version,
  architecture,
  cpus,
  ram_gb,
  total_disk_gb,
  disks,
  method,
  wave,
  priority,
  app_name,
  environment,
  image_path,
  image_format,
  notes,
  target_instance_type,
  login_user,
  target_subnet_id,
  target_security_group_ids,
  check_ports,
};
inline constexpr std::size_t FIELD_COUNT = 24;

// The field a header name stands for after normalisation, or absent when the
// import does not read it.
std::optional<Field> field_of_header(std::string_view header_name);

// True for a header name that normalises to the alias "host" (not "hostname").
bool is_host_alias(std::string_view header_name);

// When a header names the host both by "host" and by another column of host
// names ("VM", "Name", "hostname", ...), as an export of VMs does with the ESXi
// host beside the VM: the warning that the other column is read and the "host"
// column is not. Absent for any other header.
std::optional<std::string> esxi_host_column(std::span<const std::string_view> header_names);

// The canonical column name of a field ("ram_gb").
std::string_view field_name(Field field);

// One record's trimmed values by canonical field; an absent column is empty.
using FieldValues = std::array<std::string_view, FIELD_COUNT>;

// Fills `server` (a default record) from one record and appends its warnings
// to `warnings`. Filling in place lets bulk import build straight into its list.
void convert_record(const FieldValues& values, int line_no, SourceServer& server, std::vector<std::string>& warnings);

}  // namespace varnmoor::inventory
