// Fuzzes the parsers of probe output with hostile answers from a scanned host,
// as the scan hands them over: decoded leniently as UTF-8, then read as the
// Linux probe's and the Windows probe's output. Besides the sanitizers' checks,
// every server read has a host name, at least one CPU, at least half a GiB of
// memory, finite disk sizes, and only UTF-8 texts (they go into project files
// and the window).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "discovery/probe_parsers.h"
#include "discovery/text.h"
#include "fuzz_input.h"
#include "util/utf8.h"

namespace {

using varnmoor::fuzz::require;

void check_server(const varnmoor::SourceServer& server) {
  require(!server.hostname.empty(), "every server has a host name");
  require(server.cpus >= 1, "at least one CPU");
  require(std::isfinite(server.ram_gb) && server.ram_gb >= 0.5, "at least half a GiB of memory");
  for (const auto& disk : server.disks) {
    require(std::isfinite(disk.size_gb) && std::isfinite(disk.used_gb), "disk sizes are finite");
    require(varnmoor::is_valid_utf8(disk.name) && varnmoor::is_valid_utf8(disk.mount), "disk texts are UTF-8");
  }
  for (const std::string* text : {&server.hostname, &server.ip_address, &server.hypervisor, &server.os_name,
                                  &server.os_version, &server.architecture}) {
    require(varnmoor::is_valid_utf8(*text), "server texts are UTF-8");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = varnmoor::discovery_text::decode_utf8_lenient(varnmoor::fuzz::as_text(data, size));
  require(varnmoor::is_valid_utf8(text), "lenient decoding gives UTF-8");

  varnmoor::ScanTarget target;
  target.host = "192.0.2.10";
  target.username = "ops";
  check_server(varnmoor::parse_linux(text, target, target.host));
  check_server(varnmoor::parse_windows(text, target, target.host));
  target.hostname_hint = "hinted";
  check_server(varnmoor::parse_windows(text, target, target.host));
  return 0;
}
