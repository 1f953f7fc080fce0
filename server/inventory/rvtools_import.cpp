/*
 * Turns the sheets of an RVTools export into source servers. The vInfo sheets are read first,
 * wherever they stand in the list: each VM row adds a server to result_ and a Vm to vms_, and is
 * filed in vms_by_key_ under its UUID, ID and name. The vDisk, vPartition and vNetwork rows then
 * find their VM through those keys and only collect data on it. Once all sheets are read, finish()
 * turns the collected data into disks, used space and addresses, and the checks that need complete
 * servers follow. Problems in single rows become warnings; only an export without a usable vInfo
 * sheet throws.
 */
#include "inventory/rvtools_import.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "inventory/field_rules.h"
#include "models/enums.h"
#include "inventory/rvtools_sheets.h"
#include "inventory/server_limits.h"
#include "util/text.h"

namespace varnmoor::inventory {

namespace {

// Sheet cells in MiB are divided by this, so the fields ending in _gb hold GiB: 4096 becomes 4.
constexpr double MIB_PER_GIB = 1024.0;

// A column of a sheet: where it is and its name as the header writes it.
struct Column {
  std::optional<std::size_t> index;
  // A view into the header cell, so the sheet must outlive the Column.
  std::string_view name;
  // Column 0 is a valid place, so presence is asked of the optional and not of the number.
  explicit operator bool() const { return index.has_value(); }
};

// The columns of a sheet by name, in any order and letter case.
class SheetColumns {
 public:
  explicit SheetColumns(const SheetTable& sheet) {
    // Only a pointer to the first row is kept; the sheet has to stay alive and unchanged while the
    // columns are looked up. Without rows it stays null and find() reports every column as absent.
    if (!sheet.rows.empty()) header_ = &sheet.rows.front().cells;
  }
  // The first of `names` (current name first, then older ones) the header has.
  Column find(std::initializer_list<std::string_view> names) const {
    if (!header_) return {};
    // Names are the outer loop so that the current name wins even when an older one stands further
    // left. Among repeated headers the leftmost is taken.
    for (std::string_view name : names) {
      for (std::size_t i = 0; i < header_->size(); ++i) {
        if (equal_ignoring_case(trim((*header_)[i]), name)) return {i, trim((*header_)[i])};
      }
    }
    return {};
  }

 private:
  const std::vector<std::string>* header_ = nullptr;
};

std::string_view cell(const SheetRow& row, const Column& column) {
  // Rows may hold fewer cells than the header, and an optional column may be absent; both read as
  // an empty cell, so callers need no check of their own.
  if (!column || *column.index >= row.cells.size()) return {};
  return trim(row.cells[*column.index]);
}

bool blank_row(const SheetRow& row) {
  // A row with no cells at all counts as blank too.
  return std::all_of(row.cells.begin(), row.cells.end(), [](const std::string& c) { return trim(c).empty(); });
}

bool is_true(std::string_view value) {
  static constexpr std::string_view TRUE_WORDS[] = {"true", "yes", "1"};
  return one_of_ignoring_case(value, TRUE_WORDS);
}

bool is_ipv4(std::string_view text) {
  if (text.empty() || text.size() > 15) return false;
  // inet_pton reads up to a terminating zero, which a view into a longer list does not have.
  const std::string address(text);
  in_addr parsed{};
  return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

// The first IPv4 address of a list as vNetwork writes it ("10.0.0.5, fe80::1").
std::string_view first_ipv4(std::string_view list) {
  while (!list.empty()) {
    const std::size_t end = list.find_first_of(",; ");
    const std::string_view item = trim(list.substr(0, end));
    if (is_ipv4(item)) return item;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return {};
}

// The host name a DNS name gives: its first label when it is a fully
// qualified name, nothing for a name the guest did not set.
std::string_view host_of_dns_name(std::string_view dns_name) {
  // Has to come before the cut at the first dot, which would make the host name "10" out of
  // 10.0.0.5.
  if (is_ipv4(dns_name)) return {};
  // A name without a dot is kept whole, as find() then gives npos. Since only the label is
  // compared below, localhost.localdomain is dropped as well.
  const std::string_view label = dns_name.substr(0, dns_name.find('.'));
  if (equal_ignoring_case(label, "localhost")) return {};
  return label;
}

// Where a warning comes from: "vInfo row 7: ".
std::string where(const SheetTable& sheet, const SheetRow& row) {
  return fmt::format("{} row {}: ", sheet.name, row.number);
}

// A number cell: absent when empty, or, with a warning, when it is no number
// or is below zero.
std::optional<double> number_cell(const SheetTable& sheet, const SheetRow& row, const Column& column,
                                  std::vector<std::string>& warnings) {
  const std::string_view text = cell(row, column);
  // An empty cell gives no warning here; a caller that needs the value has to report its absence
  // itself.
  if (text.empty()) return std::nullopt;
  double number = 0.0;
  if (!read_number_field(text, number)) {
    warnings.push_back(fmt::format("{}non-numeric {}='{}'", where(sheet, row), column.name, text));
    return std::nullopt;
  }
  if (number < 0.0) {
    warnings.push_back(fmt::format("{}negative {}='{}'", where(sheet, row), column.name, text));
    return std::nullopt;
  }
  return number;
}

// How the rows of all sheets name their VM.
struct IdentityColumns {
  Column uuid, id, name, vcenter;
  explicit IdentityColumns(const SheetColumns& columns)
      : uuid(columns.find({"VM UUID"})),
        id(columns.find({"VM ID"})),
        name(columns.find({"VM"})),
        vcenter(columns.find({"VI SDK Server"})) {}
};

// The other columns of vInfo the import reads, by current name then older ones.
struct VinfoColumns {
  Column power, is_template, placeholder, dns_name, primary_ip, cpus, memory, tools_os, config_os, total_disk,
      provisioned, datacenter, cluster, host;
  explicit VinfoColumns(const SheetColumns& columns)
      : power(columns.find({"Powerstate"})),
        is_template(columns.find({"Template"})),
        placeholder(columns.find({"SRM Placeholder"})),
        dns_name(columns.find({"DNS Name"})),
        primary_ip(columns.find({"Primary IP Address"})),
        cpus(columns.find({"CPUs"})),
        memory(columns.find({"Memory"})),
        tools_os(columns.find({"OS according to the VMware Tools"})),
        config_os(columns.find({"OS according to the configuration file"})),
        total_disk(columns.find({"Total disk capacity MiB", "Total disk capacity MB"})),
        provisioned(columns.find({"Provisioned MiB", "Provisioned MB"})),
        datacenter(columns.find({"Datacenter"})),
        cluster(columns.find({"Cluster"})),
        host(columns.find({"Host"})) {}
  std::array<Column, 14> all() const {
    return {power,     is_template, placeholder, dns_name,    primary_ip, cpus,    memory,
            tools_os,  config_os,   total_disk,  provisioned, datacenter, cluster, host};
  }
};

// The values also serve as the index into kinds_indexed_ and as the first part of each key.
enum class KeyKind { UUID, ID, NAME };
// The order in which vm_of() tries the keys: the name, which several VMs can share, comes last.
constexpr KeyKind KEY_KINDS[] = {KeyKind::UUID, KeyKind::ID, KeyKind::NAME};

// The key of a row's VM of one kind ("VM UUID" with its vCenter, ...), empty
// when the row does not name it that way.
std::string vm_key(const IdentityColumns& identity, const SheetRow& row, KeyKind kind) {
  const Column& column = kind == KeyKind::UUID ? identity.uuid : kind == KeyKind::ID ? identity.id : identity.name;
  const std::string_view value = cell(row, column);
  if (value.empty()) return {};
  // The kind keeps a name from matching an ID with the same text, and the vCenter keeps apart VMs
  // of the same name on two servers. Name "Web1" on "VC01" gives 2, vc01 and Web1, joined by the
  // separator character. UUIDs, IDs and vCenters match in any letter case, names only exactly.
  return fmt::format("{}\x1f{}\x1f{}", int(kind), ascii_lower(cell(row, identity.vcenter)),
                     kind == KeyKind::NAME ? std::string(value) : ascii_lower(value));
}

struct DiskRow {
  std::string name;
  // Compared with PartitionRow::disk_key to place a partition on its disk; empty when the sheet
  // does not give it.
  std::string key;
  double size_gb = 0.0;
};
struct PartitionRow {
  std::string disk_key;
  std::string mount;
  double used_gb = 0.0;
};

// A VM of vInfo being imported, and what the other sheets say of it.
struct Vm {
  // An index and not a pointer, because the servers vector moves its elements as it grows.
  std::size_t server = 0;  // index in the result's servers
  std::string where;       // "vInfo row 7: "
  std::string name;
  // True when vInfo gives no address or an IPv6 one; only then is vNetwork consulted.
  bool needs_address = false;
  std::string address;     // the first IPv4 address vNetwork gives
  double total_gb = 0.0;   // vInfo's disk capacity, for a VM vDisk does not list
  std::vector<DiskRow> disks;
  std::vector<PartitionRow> partitions;
};

// Both markers stand in vms_by_key_ where an index into vms_ is expected. They lie at the top of
// the range, out of reach of a real index, and must be tested before the value is used as one.
constexpr std::size_t SKIPPED_VM = std::numeric_limits<std::size_t>::max();       // a template or placeholder
constexpr std::size_t AMBIGUOUS_VM = std::numeric_limits<std::size_t>::max() - 1;  // a key of several VMs

class RvtoolsImport {
 public:
  ImportResult run(const std::vector<SheetTable>& sheets) {
    bool read_vinfo = false;
    for (const SheetTable& sheet : sheets) {
      // The compound assignment always makes the call, so further vInfo sheets are read even after
      // one has succeeded.
      if (equal_ignoring_case(sheet.name, VINFO_SHEET)) read_vinfo |= read_vinfo_sheet(sheet);
    }
    if (!read_vinfo) {
      throw std::runtime_error(
          "the RVTools export has no vInfo sheet with a \"VM\" column (one row per VM); export vCenter with "
          "RVTools again, including the vInfo tab");
    }
    // A second pass, because the keys must be complete first: a detail sheet may come before vInfo
    // in the list, and a key can turn ambiguous up to the last vInfo row.
    for (const SheetTable& sheet : sheets) {
      if (equal_ignoring_case(sheet.name, VDISK_SHEET)) read_disk_sheet(sheet);
      if (equal_ignoring_case(sheet.name, VPARTITION_SHEET)) read_partition_sheet(sheet);
      if (equal_ignoring_case(sheet.name, VNETWORK_SHEET)) read_network_sheet(sheet);
    }
    for (Vm& vm : vms_) {
      // Disks and partitions can arrive in either order, so they are combined only now. The limits
      // are checked afterwards because finish() is what fills in the disks.
      finish(vm);
      SourceServer& server = result_.servers[vm.server];
      if (!within_server_limits(server)) check_server_limits(server, trim_end(vm.where, ": "), result_.warnings);
    }
    warn_duplicate_host_names();
    if (templates_ > 0) result_.warnings.push_back(fmt::format("vInfo: {} template(s) skipped", templates_));
    if (placeholders_ > 0) {
      result_.warnings.push_back(fmt::format("vInfo: {} SRM placeholder VM(s) skipped", placeholders_));
    }
    // The result is moved out of a member, which leaves this object spent: run() is meant for one
    // call per object.
    return std::move(result_);
  }

 private:
  bool read_vinfo_sheet(const SheetTable& sheet) {
    const SheetColumns columns(sheet);
    const IdentityColumns identity(columns);
    if (!identity.name) {
      result_.warnings.push_back(fmt::format("{}: no \"VM\" column; sheet skipped", sheet.name));
      return false;
    }
    const VinfoColumns vinfo(columns);
    // Only the first usable vInfo sheet reports its columns; a second one would repeat them.
    if (result_.columns.empty()) {
      for (const Column* column : {&identity.name, &identity.uuid, &identity.id, &identity.vcenter}) {
        if (*column) result_.columns.emplace_back(column->name);
      }
      for (const Column& column : vinfo.all()) {
        if (column) result_.columns.emplace_back(column.name);
      }
    }
    for (std::size_t r = 1; r < sheet.rows.size(); ++r) {
      const SheetRow& row = sheet.rows[r];
      if (blank_row(row)) continue;
      const bool skipped_template = is_true(cell(row, vinfo.is_template));
      // A row marked as both is counted as a template only, so the two totals do not overlap.
      const bool skipped_placeholder = !skipped_template && is_true(cell(row, vinfo.placeholder));
      if (skipped_template || skipped_placeholder) {
        templates_ += skipped_template;
        placeholders_ += skipped_placeholder;
        // Skipped VMs are filed too, so that their rows in the other sheets can be recognised and
        // dropped without a warning.
        index(identity, row, SKIPPED_VM);
        continue;
      }
      if (cell(row, identity.name).empty()) {
        result_.warnings.push_back(where(sheet, row) + "no VM name; row skipped");
        continue;
      }
      add_vm(sheet, row, identity, vinfo);
      // Relies on add_vm() having just appended the VM, which makes it the last of vms_.
      index(identity, row, vms_.size() - 1);
    }
    return true;
  }

  // The server of one VM row of vInfo, and what the other sheets need of it.
  void add_vm(const SheetTable& sheet, const SheetRow& row, const IdentityColumns& identity,
              const VinfoColumns& vinfo) {
    const std::string_view name = cell(row, identity.name);
    SourceServer& server = result_.servers.emplace_back();
    server.server_type = ServerType::VIRTUAL;
    server.hypervisor = enum_value(Hypervisor::VMWARE);
    server.discovered = true;
    const std::string_view dns_host = host_of_dns_name(cell(row, vinfo.dns_name));
    // The guest's own host name is preferred, and the VM's display name stands in when the DNS
    // name is empty, an IPv4 address or localhost.
    server.hostname = dns_host.empty() ? name : dns_host;
    const std::string_view address = cell(row, vinfo.primary_ip);
    server.ip_address = address;  // an IPv6 one is kept unless vNetwork has an IPv4 address
    std::string_view os = cell(row, vinfo.tools_os);
    if (os.empty()) os = cell(row, vinfo.config_os);
    server.os_name = os.empty() ? "Unknown" : os;
    read_cpus(sheet, row, vinfo.cpus, server);
    // A memory of zero is treated like a missing one and leaves ram_gb at its default.
    if (const auto mib = number_cell(sheet, row, vinfo.memory, result_.warnings); mib && *mib / MIB_PER_GIB > 0.0) {
      server.ram_gb = *mib / MIB_PER_GIB;
    }
    server.notes = placement_notes(cell(row, identity.vcenter), cell(row, vinfo.datacenter), cell(row, vinfo.cluster),
                                   cell(row, vinfo.host));
    if (equal_ignoring_case(cell(row, vinfo.power), "poweredOff")) {
      result_.warnings.push_back(fmt::format(
          "{}VM '{}' is powered off; imported, check that it is still needed before migrating it", where(sheet, row),
          name));
    }
    Vm& vm = vms_.emplace_back();
    vm.server = result_.servers.size() - 1;
    vm.where = where(sheet, row);
    vm.name = name;
    // A colon marks an IPv6 address, as dotted IPv4 text has none.
    vm.needs_address = address.empty() || address.find(':') != std::string_view::npos;
    std::optional<double> total_mib = number_cell(sheet, row, vinfo.total_disk, result_.warnings);
    // An absent, rejected or zero capacity falls back to the provisioned size. 102400 MiB gives
    // 100 below; with neither figure the total is 0, which finish() reports if vDisk has no disks
    // either.
    if (!total_mib || *total_mib == 0.0) total_mib = number_cell(sheet, row, vinfo.provisioned, result_.warnings);
    vm.total_gb = total_mib.value_or(0.0) / MIB_PER_GIB;
  }

  void read_cpus(const SheetTable& sheet, const SheetRow& row, const Column& column, SourceServer& server) {
    const auto count = number_cell(sheet, row, column, result_.warnings);
    if (!count) return;
    // Must precede the conversion below, since turning a double beyond int's range into an int is
    // undefined behaviour.
    if (std::trunc(*count) > double(std::numeric_limits<int>::max())) {
      // Left empty, as a count past the servers' limits is: never sized on.
      result_.warnings.push_back(fmt::format("{}out of range {}='{}'", where(sheet, row), column.name,
                                             cell(row, column)));
      server.cpus = 0;
      return;
    }
    // Fractions are cut off, so 2.7 gives 2. A count of 0.5 or 0 leaves the default in place.
    if (const int whole = int(std::trunc(*count)); whole > 0) server.cpus = whole;
  }

  static std::string placement_notes(std::string_view vcenter, std::string_view datacenter, std::string_view cluster,
                                     std::string_view host) {
    std::string notes;
    const std::pair<std::string_view, std::string_view> parts[] = {
        {"vCenter", vcenter}, {"datacenter", datacenter}, {"cluster", cluster}, {"host", host}};
    for (const auto& [label, value] : parts) {
      // Empty parts are left out together with their label: vCenter vc01 and host esx3 alone give
      // "vCenter vc01; host esx3".
      if (value.empty()) continue;
      if (!notes.empty()) notes += "; ";
      notes += fmt::format("{} {}", label, value);
    }
    return notes;
  }

  // Files the row's VM under each key it has; a key two VMs share names neither.
  void index(const IdentityColumns& identity, const SheetRow& row, std::size_t vm) {
    for (KeyKind kind : KEY_KINDS) {
      const std::string key = vm_key(identity, row, kind);
      if (key.empty()) continue;
      // Remembers that vInfo offers this kind at all, so that vm_of() can pass over a kind that
      // could not match.
      kinds_indexed_[std::size_t(kind)] = true;
      const auto [found, added] = vms_by_key_.try_emplace(key, vm);
      // Once ambiguous, a key stays so, because the marker differs from every VM added later. An
      // imported VM sharing a key with a skipped one also makes it ambiguous, while two skipped
      // VMs hold the same marker and leave it as it is.
      if (!added && found->second != vm) found->second = AMBIGUOUS_VM;
    }
  }

  // The VM of a row of vDisk, vPartition or vNetwork: by the first kind of key
  // both the row and vInfo have; null (with a warning unless the VM was
  // skipped) when there is none.
  Vm* vm_of(const SheetTable& sheet, const IdentityColumns& identity, const SheetRow& row) {
    for (KeyKind kind : KEY_KINDS) {
      // If vInfo has no UUIDs, a UUID in this row would miss for certain; passing over it lets the
      // ID or name decide.
      if (!kinds_indexed_[std::size_t(kind)]) continue;
      const std::string key = vm_key(identity, row, kind);
      if (key.empty()) continue;
      const auto found = vms_by_key_.find(key);
      const std::string_view name = cell(row, identity.name);
      // A miss ends the search. Going on to the name could attach the row to a different VM that
      // happens to share it.
      if (found == vms_by_key_.end()) {
        result_.warnings.push_back(fmt::format("{}VM '{}' is in no row of vInfo; row skipped", where(sheet, row), name));
        return nullptr;
      }
      if (found->second == SKIPPED_VM) return nullptr;
      if (found->second == AMBIGUOUS_VM) {
        result_.warnings.push_back(fmt::format(
            "{}VM '{}' names several VMs of vInfo (export \"VM UUID\" to tell them apart); row skipped",
            where(sheet, row), name));
        return nullptr;
      }
      // The pointer stays valid because vms_ grows only while vInfo is read, which is over by now.
      return &vms_[found->second];
    }
    result_.warnings.push_back(fmt::format("{}no VM named; row skipped", where(sheet, row)));
    return nullptr;
  }

  // Calls visit(row, vm) for each row after the header that is not blank and
  // whose VM vInfo has (vm_of warns of the others).
  template <typename Visit>
  void for_each_vm_row(const SheetTable& sheet, const IdentityColumns& identity, Visit visit) {
    // Row 0 is the header.
    for (std::size_t r = 1; r < sheet.rows.size(); ++r) {
      const SheetRow& row = sheet.rows[r];
      if (blank_row(row)) continue;
      if (Vm* vm = vm_of(sheet, identity, row)) visit(row, *vm);
    }
  }

  void read_disk_sheet(const SheetTable& sheet) {
    const SheetColumns columns(sheet);
    const IdentityColumns identity(columns);
    const Column capacity = columns.find({"Capacity MiB", "Capacity MB"});
    if (!capacity) {
      // No VM gets disks from this sheet, so finish() builds a single disk from the vInfo total
      // instead.
      result_.warnings.push_back(fmt::format("{}: no \"Capacity MiB\" column; disk sizes taken from vInfo", sheet.name));
      return;
    }
    const Column label = columns.find({"Disk"});
    const Column key = columns.find({"Disk Key"});
    for_each_vm_row(sheet, identity, [&](const SheetRow& row, Vm& vm) {
      const auto mib = number_cell(sheet, row, capacity, result_.warnings);
      if (!mib) {
        // number_cell() has already warned of bad or negative numbers and is silent only on an
        // empty cell, so just that case is reported here.
        if (cell(row, capacity).empty()) {
          result_.warnings.push_back(fmt::format("{}no {} for a disk of VM '{}'; row skipped", where(sheet, row),
                                                 capacity.name, vm.name));
        }
        return;
      }
      // Disks are kept in sheet order, which matters later: finish() marks the first as the boot
      // disk.
      vm.disks.push_back({std::string(cell(row, label)), std::string(cell(row, key)), *mib / MIB_PER_GIB});
    });
  }

  void read_partition_sheet(const SheetTable& sheet) {
    const SheetColumns columns(sheet);
    const IdentityColumns identity(columns);
    const Column consumed = columns.find({"Consumed MiB", "Consumed MB"});
    if (!consumed) {
      result_.warnings.push_back(fmt::format("{}: no \"Consumed MiB\" column; used space not read", sheet.name));
      return;
    }
    // The same header as in vDisk, but read here as the partition's mount point and not as a disk
    // name.
    const Column mount = columns.find({"Disk"});
    const Column key = columns.find({"Disk Key"});
    for_each_vm_row(sheet, identity, [&](const SheetRow& row, Vm& vm) {
      const auto mib = number_cell(sheet, row, consumed, result_.warnings);
      // A partition without a consumed figure is left out and adds nothing to the used space.
      if (mib) vm.partitions.push_back({std::string(cell(row, key)), std::string(cell(row, mount)), *mib / MIB_PER_GIB});
    });
  }

  void read_network_sheet(const SheetTable& sheet) {
    const SheetColumns columns(sheet);
    const IdentityColumns identity(columns);
    const Column addresses = columns.find({"IPv4 Address", "IP Address"});
    if (!addresses) return;
    for_each_vm_row(sheet, identity, [&](const SheetRow& row, Vm& vm) {
      // The first row that yields an IPv4 address wins. A row without one leaves the field empty,
      // so the VM's next network row gets its turn.
      if (vm.needs_address && vm.address.empty()) vm.address = first_ipv4(cell(row, addresses));
    });
  }

  void finish(Vm& vm) {
    SourceServer& server = result_.servers[vm.server];
    // Replaces the missing or IPv6 address from vInfo; when vNetwork had none either, the vInfo
    // value stands.
    if (!vm.address.empty()) server.ip_address = vm.address;
    if (vm.disks.empty()) {
      if (vm.total_gb > 0.0) {
        double used = 0.0;
        for (const auto& partition : vm.partitions) used += partition.used_gb;
        // All partitions are charged to the one disk, with the sum capped at its size so that used
        // space cannot exceed capacity.
        server.disks.push_back({.name = "disk-0", .size_gb = vm.total_gb, .boot = true,
                                .used_gb = std::min(used, vm.total_gb)});
      } else {
        result_.warnings.push_back(vm.where + fmt::format("no disk size for VM '{}' in vDisk or vInfo", vm.name));
      }
      return;
    }
    for (std::size_t i = 0; i < vm.disks.size(); ++i) {
      const DiskRow& row = vm.disks[i];
      // Adds one entry per DiskRow in the same order; used_space_by_key() depends on index i
      // meaning the same disk in both lists.
      server.disks.push_back({.name = row.name.empty() ? fmt::format("disk-{}", i) : row.name,
                              .size_gb = row.size_gb,
                              .boot = i == 0});
    }
    // One missing key on either side switches the whole VM to spreading, so the two ways of
    // counting are not mixed. Without partitions the second test holds trivially and no space is
    // counted.
    const bool by_key = std::all_of(vm.disks.begin(), vm.disks.end(), [](const DiskRow& d) { return !d.key.empty(); }) &&
                        std::all_of(vm.partitions.begin(), vm.partitions.end(),
                                    [](const PartitionRow& p) { return !p.disk_key.empty(); });
    if (by_key) {
      used_space_by_key(vm, server.disks);
    } else {
      spread_used_space(vm, server.disks);
    }
  }

  // Each partition's space counted on the disk with its key, its mount point
  // kept with the disk.
  void used_space_by_key(const Vm& vm, std::vector<DiskSpec>& disks) {
    for (const PartitionRow& partition : vm.partitions) {
      std::size_t i = 0;
      while (i < vm.disks.size() && vm.disks[i].key != partition.disk_key) ++i;
      if (i == vm.disks.size()) {
        result_.warnings.push_back(vm.where + fmt::format("a partition of VM '{}' is on Disk Key '{}', which vDisk "
                                                          "does not list; its used space is not counted",
                                                          vm.name, partition.disk_key));
        continue;
      }
      DiskSpec& disk = disks[i];
      // Partitions add up but stop at the disk's size: 70 and 40 on a disk of 100 give 100.
      disk.used_gb = std::min(disk.used_gb + partition.used_gb, disk.size_gb);
      // Several mount points on one disk are joined by commas, "/" and "/var" giving "/,/var".
      if (!partition.mount.empty()) disk.mount += (disk.mount.empty() ? "" : ",") + partition.mount;
    }
  }

  // Without disk keys the guest's partitions cannot be placed on disks: their
  // space is spread over the disks by size.
  static void spread_used_space(const Vm& vm, std::vector<DiskSpec>& disks) {
    double used = 0.0;
    double size = 0.0;
    for (const auto& partition : vm.partitions) used += partition.used_gb;
    for (const auto& disk : disks) size += disk.size_gb;
    // Also keeps the division below from a zero size; used_gb then keeps its default.
    if (used <= 0.0 || size <= 0.0) return;
    // With 60 used on disks of 100 and 200 the share is 0.2, giving 20 and 40. If both sums
    // overflow to infinity, the comparison picks 1.0 where the division would give NaN.
    const double share = used >= size ? 1.0 : used / size;  // also where both are beyond a double
    for (auto& disk : disks) disk.used_gb = disk.size_gb * share;
  }

  void warn_duplicate_host_names() {
    std::unordered_map<std::string, const Vm*> first_by_name;
    for (const Vm& vm : vms_) {
      const std::string& hostname = result_.servers[vm.server].hostname;
      // Host names are compared without regard to case. The map keeps the first VM of each name,
      // so a third duplicate is also reported against the first. The stored pointers hold because
      // vms_ does not change during the loop.
      const auto [found, added] = first_by_name.try_emplace(ascii_lower(hostname), &vm);
      if (added) continue;
      result_.warnings.push_back(vm.where + fmt::format("host name '{}' of VM '{}' is also that of another VM; both "
                                                        "imported, rename one so the servers can be told apart. The "
                                                        "other is VM '{}' on {}.",
                                                        hostname, vm.name, found->second->name,
                                                        trim(std::string_view(found->second->where), ": ")));
    }
  }

  ImportResult result_;
  std::vector<Vm> vms_;
  // From vm_key() text to an index in vms_, SKIPPED_VM or AMBIGUOUS_VM.
  std::unordered_map<std::string, std::size_t> vms_by_key_;
  bool kinds_indexed_[std::size(KEY_KINDS)] = {};
  std::size_t templates_ = 0;
  std::size_t placeholders_ = 0;
};

}  // namespace

// A new importer for each call, so no keys, counts or warnings carry over from one export to the
// next.
ImportResult import_rvtools(const std::vector<SheetTable>& sheets) { return RvtoolsImport().run(sheets); }

}  // namespace varnmoor::inventory
