// Fuzzes the inventory CSV import with hostile files, the way the window and
// the command line read one: the UTF-8 check, then import. Besides the
// sanitizers' checks:
//   - nothing but the "not UTF-8" failure escapes import;
//   - every server has a host name, counts above zero (the CPU count 0 where
//     it was left empty) and a finite memory size, positive unless left empty,
//     no value past the server limits, and every text is valid UTF-8;
//   - export is stable: once an export has been imported again, exporting and
//     importing once more changes nothing (the first export may round disk
//     sizes to six digits, as the format says), and no server is lost;
//   - the import in two pieces at once gives exactly the result of the import
//     in one, with the second piece starting after any of several line feeds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "inventory/inventory_csv.h"
#include "inventory/server_limits.h"
#include "util/utf8.h"

namespace {

using varnmoor::fuzz::require;
namespace inventory = varnmoor::inventory;

void check_server(const varnmoor::SourceServer& server) {
  require(!server.hostname.empty(), "every server has a host name");
  require(server.cpus >= 0 && server.wave != 0 && server.priority != 0,
          "counts are never zero or below, but for a CPU count left empty");
  require(std::isfinite(server.ram_gb) && server.ram_gb >= 0.0, "memory is finite and not negative");
  require(inventory::within_server_limits(server), "no value is past the server limits");
  for (const auto& disk : server.disks) {
    require(std::isfinite(disk.size_gb) && disk.size_gb >= 0.0, "disk sizes are finite and not negative");
    require(varnmoor::is_valid_utf8(disk.name) && varnmoor::is_valid_utf8(disk.mount), "disk texts are UTF-8");
  }
  for (const std::string* text : {&server.hostname, &server.ip_address, &server.hypervisor, &server.os_name,
                                  &server.os_version, &server.architecture, &server.notes, &server.app_name,
                                  &server.environment, &server.image_path, &server.image_format}) {
    require(varnmoor::is_valid_utf8(*text), "server texts are UTF-8");
  }
}

// Splits after up to SPLITS line feeds spread over the text.
void check_two_pieces(std::string_view text, const inventory::ImportResult& whole) {
  constexpr std::size_t SPLITS = 6;
  std::vector<std::size_t> after_line_feeds;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    after_line_feeds.push_back(at + 1);
  }
  const std::size_t step = after_line_feeds.size() / SPLITS + 1;
  for (std::size_t i = 0; i < after_line_feeds.size(); i += step) {
    const inventory::ImportResult pieces = inventory::import_csv_text(text, after_line_feeds[i]);
    require(pieces.servers == whole.servers, "two pieces give the servers of one");
    require(pieces.warnings == whole.warnings, "two pieces give the warnings of one");
    require(pieces.columns == whole.columns, "two pieces give the columns of one");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text;
  try {
    text = inventory::checked_inventory_text("fuzz.csv", varnmoor::fuzz::as_text(data, size));
  } catch (const std::runtime_error&) {
    return 0;  // not UTF-8: refused as a whole
  }
  const inventory::ImportResult imported = inventory::import_csv_text(text, std::string_view::npos);
  for (const auto& server : imported.servers) check_server(server);
  check_two_pieces(text, imported);

  const inventory::ImportResult again = inventory::import_csv(inventory::to_csv_text(imported.servers), true);
  require(again.servers.size() == imported.servers.size(), "an export imports as the same number of servers");
  const std::string exported = inventory::to_csv_text(again.servers);
  const inventory::ImportResult third = inventory::import_csv(exported, true);
  require(inventory::to_csv_text(third.servers) == exported, "an imported export exports unchanged");
  return 0;
}
