// CSV import of a 100,000-row inventory (whole import: reading, UTF-8 check,
// parsing, repair of shifted rows, conversion to servers) against Python's csv
// module merely parsing the same file. Goal: at most half the peer's time.
// A file this large is imported in two pieces at once, on two threads; the
// same import on one thread and its stages are printed besides.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "../peer_timing.h"
#include "inventory/csv_reader.h"
#include "inventory/inventory_csv.h"
#include "inventory/row_repair.h"
#include "util/file_buffer.h"
#include "util/file_io.h"
#include "util/huge_pages.h"

namespace {

using namespace varnmoor;

constexpr int ROWS = 100000;
constexpr int RUNS = 3;

// Rows like real inventories: quoted disk lists, notes with commas, and one
// row in fifty with an unquoted disks value that needs the repair.
std::string make_inventory() {
  std::vector<SourceServer> servers(ROWS);
  for (int i = 0; i < ROWS; ++i) {
    SourceServer& s = servers[std::size_t(i)];
    s.hostname = "host-" + std::to_string(i);
    s.ip_address = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                   std::to_string(i % 256);
    s.server_type = i % 5 == 0 ? ServerType::PHYSICAL : ServerType::VIRTUAL;
    s.hypervisor = i % 5 == 0 ? "Other / Unknown" : "VMware vSphere/ESXi";
    s.os_name = i % 3 == 0 ? "Windows Server" : "RHEL";
    s.os_version = i % 3 == 0 ? "2019" : "8.8";
    s.cpus = 2 << (i % 4);
    s.ram_gb = 4.0 * (1 << (i % 5));
    s.disks = {{.name = "boot", .size_gb = 100.0 + i % 400, .boot = true, .mount = "/"},
               {.name = "data", .size_gb = 500.0 + i % 3000, .mount = "/data"}};
    s.method = i % 7 == 0 ? MigrationMethod::EC2 : MigrationMethod::MGN;
    s.wave = 1 + i % 9;
    s.priority = 1 + i % 5;
    s.app_name = "App " + std::to_string(i % 200);
    s.environment = i % 4 == 0 ? "staging" : "production";
    s.notes = i % 10 == 0 ? "owner: team " + std::to_string(i % 17) + ", reboot ok" : "";
  }
  std::string text = inventory::to_csv_text(servers);
  // Unquote the disks value of every fiftieth row: "boot=...,/;data=...,/data" -> shifted row.
  std::string damaged;
  damaged.reserve(text.size());
  std::size_t line_start = 0;
  for (int line = 0; line_start < text.size(); ++line) {
    const std::size_t end = text.find("\r\n", line_start);
    std::string row = text.substr(line_start, end - line_start);
    if (line > 0 && line % 50 == 0) {
      const std::size_t open = row.find("\"boot=");
      const std::size_t close = row.find('"', open + 1);
      row.erase(close, 1);
      row.erase(open, 1);
    }
    damaged += row + "\r\n";
    line_start = end + 2;
  }
  return damaged;
}

// One parse per call: the peer is timed in the same turns as ours, so a
// machine whose speed drifts over the run slows both alike.
const char* PEER_SCRIPT = R"(import csv, sys, time
start = time.perf_counter()
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = sum(1 for _ in csv.reader(f))
print(time.perf_counter() - start)
)";

// The import's stages timed apart, each best of RUNS: reading the file with
// its UTF-8 check, parsing the records, the shifted-row repair; conversion
// into servers (making, filling and freeing them) is what the whole import
// takes beyond them.
struct Stages {
  double read = 0, parse = 0, repair = 0;
};

Stages time_stages(const std::filesystem::path& path) {
  Stages stages;
  std::size_t records = 0;
  stages.read = bench::best_seconds(RUNS, [&] {
    const auto buffer = FileBuffer::read(path);
    records = inventory::checked_inventory_text(path.string(), buffer->view()).size();
  });
  const auto buffer = FileBuffer::read(path);
  const std::string_view text = inventory::checked_inventory_text(path.string(), buffer->view());
  stages.parse = bench::best_seconds(RUNS, [&] {
    inventory::CsvReader reader(text);
    inventory::Record record;
    for (records = 0; reader.next(record);) ++records;
  });
  const double parse_and_repair = bench::best_seconds(RUNS, [&] {
    inventory::CsvReader reader(text);
    inventory::Record header, record;
    reader.next(header);
    const inventory::RecordLayout layout(header);
    inventory::RecordLayout::Repair repair;
    for (int line = 2; reader.next(record); ++line) records += layout.repair(record, line, repair);
  });
  stages.repair = std::max(0.0, parse_and_repair - stages.parse);
  if (records == 0) std::puts("no records");  // keeps the loops from being optimised away
  return stages;
}

// What no change to reading or conversion can take away: making and freeing
// as many servers as the import returns, each default but for a list of two
// disks, in one list reserved at once (the import has to grow its list).
double time_bare_servers(std::size_t count) {
  return bench::best_seconds(RUNS, [&] {
    std::vector<SourceServer> servers;
    servers.reserve(count);
    advise_huge_pages(servers.data(), servers.capacity() * sizeof(SourceServer));
    for (std::size_t i = 0; i < count; ++i) servers.emplace_back().disks.resize(2);
  });
}

}  // namespace

int main() {
  const auto folder = bench::scratch_folder("varnmoor-bench-csv");
  const auto path = folder / "inventory.csv";
  write_file_atomic(path, make_inventory());
  const auto size_mb = double(std::filesystem::file_size(path)) / 1e6;

  // Whether import_csv uses a second thread; this first import also touches
  // the memory the timed ones use, as a long-running process would have.
  bool two_pieces = false;
  {
    const auto buffer = FileBuffer::read(path);
    const std::string_view text = inventory::checked_inventory_text(path.string(), buffer->view());
    inventory::import_csv_text(text, inventory::second_piece_start(text), &two_pieces);
  }
  // import_csv, the same import on one thread, and the peer, taken in turns.
  std::size_t servers = 0, warnings = 0;
  double ours = 1e300, one_thread = 1e300, peer = 1e300;
  for (int run = 0; run < RUNS; ++run) {
    ours = std::min(ours, bench::best_seconds(1, [&] {
      const auto result = inventory::import_csv(path.string());
      servers = result.servers.size();
      warnings = result.warnings.size();
    }));
    one_thread = std::min(one_thread, bench::best_seconds(1, [&] {
      const auto buffer = FileBuffer::read(path);
      const std::string_view text = inventory::checked_inventory_text(path.string(), buffer->view());
      servers = inventory::import_csv_text(text, std::string_view::npos).servers.size();
    }));
    peer = std::min(peer, bench::python_seconds(folder, PEER_SCRIPT, path));
  }
  const Stages stages = time_stages(path);
  const double bare = time_bare_servers(servers);
  std::filesystem::remove_all(folder);
  const double conversion = std::max(0.0, one_thread - stages.read - stages.parse - stages.repair);

  std::printf("CSV import, %d rows (%.1f MB, %zu repaired rows): %zu servers\n", ROWS, size_mb, warnings, servers);
  std::printf("  ours  (import, repair, conversion%s): %8.1f ms (best of %d)\n",
              two_pieces ? "; two pieces at once, on two threads" : "", ours * 1e3, RUNS);
  std::printf("  peer  (Python csv.reader, parse only): %5.1f ms (best of %d)\n", peer * 1e3, RUNS);
  std::printf("  ours / peer = %.2f (goal: at most 0.50)\n", ours / peer);
  std::printf("  ours on one thread: %.1f ms, %.2f of the peer\n", one_thread * 1e3, one_thread / peer);
  std::printf(
      "  stages of ours on one thread (each timed on one thread): reading %.0f%%, parsing %.0f%%, repair %.0f%%, "
      "conversion into servers (making, filling and freeing them) %.0f%%\n",
      100 * stages.read / one_thread, 100 * stages.parse / one_thread, 100 * stages.repair / one_thread,
      100 * conversion / one_thread);
  std::printf("  making and freeing %zu bare servers (two disks each) alone: %.1f ms, %.2f of the peer\n", servers,
              bare * 1e3, bare / peer);
  return 0;
}
