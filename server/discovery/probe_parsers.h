// Turning probe output into server records.
//
// Pure functions of the output text and the target. They never fail on odd
// output: a missing or unreadable value falls back to its default, and an
// unreadable disk line is skipped.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "discovery/scan_target.h"
#include "models/enums.h"
#include "models/source_server.h"

namespace varnmoor {

// The server described by the Linux probe's output; `address` is what was connected to.
SourceServer parse_linux(std::string_view text, const ScanTarget& target, const std::string& address);
// The server described by the Windows probe's output.
SourceServer parse_windows(std::string_view text, const ScanTarget& target, const std::string& address);

namespace probe_detail {

// The lines after the first "@@tag@@" marker that ends its line, up to the next
// line that begins with "@@", trimmed; empty when absent.
std::string section(std::string_view text, std::string_view tag);
// The rest of the line after the first "@@tag@@" marker, trimmed; empty when absent.
std::string inline_value(std::string_view text, std::string_view tag);
// The hypervisor and server type a virtualisation report points to.
std::pair<Hypervisor, ServerType> hypervisor_from(std::string_view virt);

}  // namespace probe_detail

}  // namespace varnmoor
