// Fuzzes the mapping of an RVTools export: vInfo, vDisk, vPartition and
// vNetwork CSV sheets, in that order, separated by NUL bytes. Besides the
// sanitizers' checks:
//   - there are no more servers than vInfo has rows after its header;
//   - every server has a host name, CPUs and memory positive unless left empty (0) and within the limits;
//   - no disk has more used space than size, nor less than none;
//   - every warning names where it comes from, a sheet ("vInfo row 7: ...")
//     or a sheet as a whole ("vDisk: ...").
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "inventory/rvtools_import.h"
#include "inventory/rvtools_sheets.h"
#include "inventory/server_limits.h"

namespace {

using varnmoor::fuzz::require;
namespace inventory = varnmoor::inventory;

constexpr std::string_view SHEET_NAMES[] = {inventory::VINFO_SHEET, inventory::VDISK_SHEET,
                                            inventory::VPARTITION_SHEET, inventory::VNETWORK_SHEET};

bool names_its_place(const std::string& warning) {
  for (std::string_view sheet : SHEET_NAMES) {
    if (warning.starts_with(std::string(sheet) + " row ") || warning.starts_with(std::string(sheet) + ": ")) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = varnmoor::fuzz::split_at_nul<4>(varnmoor::fuzz::as_text(data, size));
  std::vector<inventory::SheetTable> sheets;
  try {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      sheets.push_back(inventory::read_csv_sheet(std::string(SHEET_NAMES[i]), parts[i], "fuzz input"));
    }
  } catch (const std::runtime_error&) {
    return 0;  // a bound passed
  }
  inventory::ImportResult result;
  try {
    result = inventory::import_rvtools(sheets);
  } catch (const std::runtime_error&) {
    return 0;  // no usable vInfo sheet
  }
  const std::size_t vinfo_rows = sheets[0].rows.empty() ? 0 : sheets[0].rows.size() - 1;
  require(result.servers.size() <= vinfo_rows, "at most one server per vInfo row");
  for (const auto& server : result.servers) {
    require(!server.hostname.empty(), "every server has a host name");
    // A value past the servers' limits is left empty (0), never negative or past them.
    require(server.cpus >= 0 && server.ram_gb >= 0.0, "CPUs and memory are positive unless left empty");
    require(inventory::within_server_limits(server), "no value is past the server limits");
    for (const auto& disk : server.disks) {
      require(disk.used_gb >= 0.0 && disk.used_gb <= disk.size_gb, "a disk's used space lies within its size");
    }
  }
  for (const auto& warning : result.warnings) require(names_its_place(warning), "every warning names its sheet");
  return 0;
}
