#include "discovery/probe_parsers.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "discovery/text.h"
#include "util/number_format.h"
#include "util/text.h"

namespace varnmoor {

namespace dt = discovery_text;

namespace probe_detail {

namespace {

std::string marker(std::string_view tag) { return "@@" + std::string(tag) + "@@"; }

// Start of the section body after the marker at `after` (just past the marker),
// when only white space containing a line feed follows before it.
std::optional<std::size_t> body_start(std::string_view text, std::size_t after) {
  std::size_t end = after;
  while (end < text.size() && is_ascii_blank(text[end])) ++end;
  const auto feed = text.substr(after, end - after).rfind('\n');
  if (feed == std::string_view::npos) return std::nullopt;
  return after + feed + 1;
}

}  // namespace

std::string section(std::string_view text, std::string_view tag) {
  const std::string mark = marker(tag);
  for (auto at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + 1)) {
    const auto start = body_start(text, at + mark.size());
    if (!start) continue;
    std::size_t end = *start;
    while (end < text.size() && text.substr(end, 2) != "@@") {
      const auto feed = text.find('\n', end);
      end = (feed == std::string_view::npos) ? text.size() : feed + 1;
    }
    return std::string(trim(text.substr(*start, end - *start)));
  }
  return {};
}

std::string inline_value(std::string_view text, std::string_view tag) {
  const std::string mark = marker(tag);
  const auto at = text.find(mark);
  if (at == std::string_view::npos) return {};
  return std::string(trim(dt::first_line(text.substr(at + mark.size()))));
}

std::pair<Hypervisor, ServerType> hypervisor_from(std::string_view virt) {
  const std::string v = ascii_lower(virt);
  const auto has = [&v](std::string_view word) { return v.find(word) != std::string::npos; };
  const auto virtual_on = [](Hypervisor h) { return std::pair{h, ServerType::VIRTUAL}; };
  if (has("vmware")) return virtual_on(Hypervisor::VMWARE);
  if (has("microsoft corporation") && (has("virtual") || has("hyper-v"))) return virtual_on(Hypervisor::HYPERV);
  if (has("hyper-v")) return virtual_on(Hypervisor::HYPERV);
  if (has("nutanix") || has("ahv")) return virtual_on(Hypervisor::NUTANIX);
  if (has("xen")) return virtual_on(Hypervisor::XEN);
  if (has("kvm") || has("qemu")) return virtual_on(Hypervisor::KVM);
  if (has("virtualbox")) return virtual_on(Hypervisor::VIRTUALBOX);
  if (trim(virt).empty() || trim(dt::first_line(virt)) == "none") {
    return {Hypervisor::OTHER, ServerType::PHYSICAL};
  }
  return virtual_on(Hypervisor::OTHER);
}

}  // namespace probe_detail

namespace {

using probe_detail::hypervisor_from;
using probe_detail::inline_value;
using probe_detail::section;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The reported name, else the target's hint, else the connected address.
std::string hostname_or_fallback(std::string_view reported, const ScanTarget& target, const std::string& address) {
  if (!reported.empty()) return std::string(reported);
  if (!target.hostname_hint.empty()) return target.hostname_hint;
  return address;
}

// The reported count, at least 1; a count beyond int (a hostile or broken
// host) is clamped before narrowing, never wrapped.
int cpus_from(std::string_view text) {
  const auto value = dt::parse_whole(text);
  return static_cast<int>(std::clamp<long long>(value.value_or(1), 1, std::numeric_limits<int>::max()));
}

// Memory in GiB to the nearest tenth from a size in `units_per_gib`; 1.0 when
// unreadable, never below 0.5.
double ram_from(std::optional<double> amount, double units_per_gib) {
  const double gib = amount ? round_half_even(*amount / units_per_gib, 1) : 1.0;
  return std::max(0.5, gib);
}

// Fields every discovered server takes from the target, whatever its OS.
SourceServer discovered_base(const ScanTarget& target) {
  SourceServer server;
  server.wave = target.wave;
  server.app_name = target.app_name;
  server.environment = target.environment;
  server.ssh_user = target.username;
  server.discovered = true;
  return server;
}

void apply_virt(SourceServer& server, std::string_view virt) {
  const auto [hypervisor, type] = hypervisor_from(virt);
  server.hypervisor = to_string(hypervisor);
  server.server_type = type;
}

std::string unquoted(std::string_view value) { return std::string(trim(value, "\"")); }

std::vector<DiskSpec> block_devices(std::string_view disks) {
  std::vector<DiskSpec> found;
  std::size_t pos = 0;
  while (pos <= disks.size()) {
    const auto feed = disks.find('\n', pos);
    const auto line = disks.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
    pos = (feed == std::string_view::npos) ? disks.size() + 1 : feed + 1;
    const auto parts = dt::split_whitespace(line);
    if (parts.size() < 2 || !std::all_of(parts[1].begin(), parts[1].end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const auto bytes = dt::parse_real(parts[1]);  // digits only, may exceed a 64-bit whole number
    const double size = round_half_even(bytes.value_or(0.0) / 1073741824.0, 1);
    if (size <= 0.0) continue;
    DiskSpec disk;
    disk.name = std::string(parts[0]);
    disk.size_gb = size;
    disk.mount = parts.size() >= 4 ? std::string(parts[3]) : std::string();
    disk.boot = disk.mount == "/";
    found.push_back(std::move(disk));
  }
  return found;
}

// `df -P -BG` output: a header line, then file systems with sizes ending in "G".
// A line whose size is not a number is skipped.
std::vector<DiskSpec> file_system_table(std::string_view disks) {
  std::vector<DiskSpec> found;
  const auto first_feed = disks.find('\n');
  if (first_feed == std::string_view::npos) return found;
  std::size_t pos = first_feed + 1;
  while (pos < disks.size()) {
    const auto feed = disks.find('\n', pos);
    const auto line = disks.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
    pos = (feed == std::string_view::npos) ? disks.size() : feed + 1;
    const auto parts = dt::split_whitespace(line);
    if (parts.size() < 6 || parts[1].back() != 'G') continue;
    const auto size = dt::parse_real(parts[1].substr(0, parts[1].size() - 1));
    if (!size) continue;
    DiskSpec disk;
    const auto slash = parts[0].rfind('/');
    disk.name = std::string(slash == std::string_view::npos ? parts[0] : parts[0].substr(slash + 1));
    if (disk.name.empty()) disk.name = "disk";
    disk.size_gb = *size;
    disk.mount = std::string(parts[5]);
    disk.boot = disk.mount == "/";
    found.push_back(std::move(disk));
  }
  return found;
}

std::string preferred_ip(std::string_view ips, const std::string& address) {
  const auto pieces = dt::split_whitespace(ips);
  if (pieces.empty()) return address;
  for (const auto piece : pieces) {
    if (starts_with(piece, "10.") || starts_with(piece, "172.") || starts_with(piece, "192.168.")) {
      return std::string(piece);
    }
  }
  return std::string(pieces.front());
}

// Every "@@DISK@@<device>|<size>|<free>" in the text, read as a regular
// expression search reads it: device one or more characters other than "|",
// CR and LF, size and free decimal digits; the search goes on after a match,
// or one character after a failed start.
//
// One pass, whatever a hostile host prints: a device ends at the first "|",
// CR or LF after its marker, and every marker in a run without one shares that
// end, so the end is found once for the run and the "|size|free" after it is
// read once.
std::vector<DiskSpec> windows_disks(std::string_view text) {
  static constexpr std::string_view DISK_MARK = "@@DISK@@";
  const auto digits_from = [&text](std::size_t pos) {
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    return pos;
  };
  std::vector<DiskSpec> found;
  std::size_t stop = 0;         // first "|", CR or LF at or after the last device start; text.size() when none
  bool stop_known = false;
  std::size_t checked = std::string_view::npos;  // the stop whose "|size|free" was read last
  std::size_t size_end = 0, free_end = 0;        // what that reading found; free_end 0 when it failed
  for (std::size_t at = text.find(DISK_MARK); at != std::string_view::npos;) {
    const std::size_t device_start = at + DISK_MARK.size();
    if (!stop_known || stop < device_start) {
      stop = std::min(text.find_first_of("|\r\n", device_start), text.size());
      stop_known = true;
    }
    if (stop == device_start || stop == text.size() || text[stop] != '|') {
      at = text.find(DISK_MARK, at + 1);
      continue;
    }
    if (checked != stop) {
      checked = stop;
      size_end = digits_from(stop + 1);
      free_end = 0;
      if (size_end > stop + 1 && size_end < text.size() && text[size_end] == '|') {
        const std::size_t end = digits_from(size_end + 1);
        if (end > size_end + 1) free_end = end;
      }
    }
    if (free_end == 0) {
      at = text.find(DISK_MARK, at + 1);
      continue;
    }
    const auto device = text.substr(device_start, stop - device_start);
    const double size = dt::parse_real(text.substr(stop + 1, size_end - stop - 1)).value_or(0.0);
    const double free = dt::parse_real(text.substr(size_end + 1, free_end - size_end - 1)).value_or(0.0);
    DiskSpec disk;
    disk.name = std::string(device);
    disk.mount = disk.name;
    disk.size_gb = size;
    disk.used_gb = size - free;
    disk.boot = starts_with(ascii_lower(device.substr(0, 2)), "c:");
    found.push_back(std::move(disk));
    at = text.find(DISK_MARK, free_end);  // the next match starts after this one
  }
  return found;
}

}  // namespace

SourceServer parse_linux(std::string_view text, const ScanTarget& target, const std::string& address) {
  SourceServer server = discovered_base(target);
  server.hostname = hostname_or_fallback(trim(dt::first_line(section(text, "HOSTNAME"))), target, address);

  server.os_name = "Linux";
  const std::string os = section(text, "OS");
  for (std::size_t pos = 0; pos <= os.size();) {
    const auto bar = os.find('|', pos);
    const std::string_view piece = std::string_view(os).substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
    if (starts_with(piece, "NAME=")) server.os_name = unquoted(piece.substr(5));
    if (starts_with(piece, "VERSION_ID=")) server.os_version = unquoted(piece.substr(11));
    pos = (bar == std::string::npos) ? os.size() + 1 : bar + 1;
  }

  const std::string arch = section(text, "ARCH");
  server.architecture = arch.empty() ? "x86_64" : arch;
  server.cpus = cpus_from(dt::first_line(section(text, "CPU")));
  const auto kib = dt::parse_whole(dt::first_line(section(text, "MEM")));
  server.ram_gb = ram_from(kib ? std::optional<double>(static_cast<double>(*kib)) : std::nullopt, 1024.0 * 1024.0);

  const std::string disks = section(text, "DISKS");
  server.disks = block_devices(disks);
  if (server.disks.empty()) server.disks = file_system_table(disks);

  apply_virt(server, section(text, "VIRT"));
  server.ip_address = preferred_ip(section(text, "IPS"), address);
  server.ssh_port = target.port;
  return server;
}

SourceServer parse_windows(std::string_view text, const ScanTarget& target, const std::string& address) {
  SourceServer server = discovered_base(target);
  server.hostname = hostname_or_fallback(inline_value(text, "HOSTNAME"), target, address);

  const std::string os = inline_value(text, "OS");
  const auto bar = os.find('|');
  server.os_name = os.substr(0, bar);
  server.os_version = (bar == std::string::npos) ? std::string() : os.substr(bar + 1);
  if (server.os_name.empty()) server.os_name = "Windows";

  server.cpus = cpus_from(inline_value(text, "CPU"));
  server.ram_gb = ram_from(dt::parse_real(inline_value(text, "MEM")), 1024.0);
  const std::string arch = inline_value(text, "ARCH");
  server.architecture = arch.empty() ? "x86_64" : arch;
  server.disks = windows_disks(text);
  apply_virt(server, inline_value(text, "VIRT"));
  server.ip_address = address;
  server.ssh_port = 5985;
  return server;
}

}  // namespace varnmoor
