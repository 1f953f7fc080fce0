// Import of a 10,000-VM RVTools workbook (made by
// tests/fixtures/xlsx/make_rvtools_export.py with openpyxl): our workbook
// reader and mapping in process (read_xlsx of the four sheets the import
// reads, then import_rvtools), against openpyxl merely reading every cell of
// the same four sheets. Goal: well under the peer's time; at most a quarter.
// The same export's CSV sheets imported, and our two stages, are printed
// besides.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../peer_timing.h"
#include "inventory/rvtools_import.h"
#include "inventory/rvtools_sheets.h"
#include "inventory/xlsx_reader.h"

namespace {

using namespace varnmoor;

constexpr int VMS = 10000;
constexpr int RUNS = 3;

// The sheets the import reads; the workbook's others are never inflated.
const inventory::SheetChoice IMPORTED_SHEETS{std::string(inventory::VINFO_SHEET), std::string(inventory::VDISK_SHEET),
                                             std::string(inventory::VPARTITION_SHEET),
                                             std::string(inventory::VNETWORK_SHEET)};

// openpyxl's fastest way through a workbook: read-only, values only. One read
// per call, timed in the same turns as ours so a machine whose speed drifts
// slows both alike.
const char* PEER_SCRIPT = R"(import sys, time
import openpyxl
start = time.perf_counter()
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
cells = 0
for name in ('vInfo', 'vDisk', 'vPartition', 'vNetwork'):
    for row in book[name].iter_rows(values_only=True):
        cells += len(row)
book.close()
print(time.perf_counter() - start)
)";

void make_export(const std::filesystem::path& folder) {
  const std::string command = std::string("'") + VARNMOOR_PYTHON3 + "' '" + VARNMOOR_SOURCE_DIR +
                              "/tests/fixtures/xlsx/make_rvtools_export.py' " + std::to_string(VMS) + " '" +
                              folder.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot write the export (is python3-openpyxl installed?): %s\n", command.c_str());
    std::exit(1);
  }
}

}  // namespace

int main() {
  const auto folder = bench::scratch_folder("varnmoor-bench-rvtools");
  make_export(folder);
  const auto workbook = folder / "RVTools_export_all.xlsx";
  const auto size_mb = double(std::filesystem::file_size(workbook)) / 1e6;
  const std::vector<std::filesystem::path> csv_sheets = inventory::rvtools_csv_files({{(folder / "csv").string()}});

  std::size_t servers = 0, warnings = 0, rows = 0;
  double ours = 1e300, peer = 1e300, from_csv = 1e300;
  for (int run = 0; run < RUNS; ++run) {
    ours = std::min(ours, bench::best_seconds(1, [&] {
      const auto result = inventory::import_rvtools(inventory::read_xlsx(workbook, {}, IMPORTED_SHEETS));
      servers = result.servers.size();
      warnings = result.warnings.size();
    }));
    peer = std::min(peer, bench::python_seconds(folder, PEER_SCRIPT, {workbook.string()}, VARNMOOR_PYTHON3));
    from_csv = std::min(from_csv, bench::best_seconds(1, [&] {
      servers = inventory::import_rvtools(inventory::read_rvtools_csv_sheets(csv_sheets)).servers.size();
    }));
  }
  // Our stages apart: the workbook read, then the mapping of its sheets.
  std::vector<inventory::SheetTable> sheets;
  const double reading = bench::best_seconds(RUNS, [&] { sheets = inventory::read_xlsx(workbook, {}, IMPORTED_SHEETS); });
  for (const auto& sheet : sheets) rows += sheet.rows.size();
  const double mapping = bench::best_seconds(RUNS, [&] { servers = inventory::import_rvtools(sheets).servers.size(); });
  std::filesystem::remove_all(folder);

  std::printf("RVTools workbook, %d VMs (%.1f MB, %zu rows in its four sheets): %zu servers, %zu warnings\n", VMS,
              size_mb, rows, servers, warnings);
  std::printf("  ours  (read_xlsx + import_rvtools):      %8.1f ms (best of %d)\n", ours * 1e3, RUNS);
  std::printf("  peer  (openpyxl read-only, every cell): %8.1f ms (best of %d)\n", peer * 1e3, RUNS);
  std::printf("  ours / peer = %.3f (goal: at most 0.25)\n", ours / peer);
  std::printf("  stages of ours: reading the workbook %.1f ms, mapping its sheets %.1f ms\n", reading * 1e3,
              mapping * 1e3);
  std::printf("  ours from the same export's CSV sheets: %.1f ms, %.3f of the peer\n", from_csv * 1e3,
              from_csv / peer);
  return 0;
}
