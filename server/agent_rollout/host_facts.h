// What the prerequisite check script reports about a source host, read from
// its output.
//
// The script prints one fact per line, "@@VARNMOOR-FACT@@ <name> <value>", and
// "@@VARNMOOR-FACT@@ end" when it got to its end. Everything else the host
// prints (a login banner, a shell's noise) is ignored. The output comes from
// the host and is hostile: the reader is linear in its input, keeps only the
// known facts, range-checks every number and cuts every text it keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnmoor::agent_rollout {

inline constexpr std::string_view FACT_MARKER = "@@VARNMOOR-FACT@@";
// A host reports at most this many endpoints; more facts than this are ignored.
inline constexpr std::size_t MAX_REACH_FACTS = 16;

enum class Privilege { UNKNOWN, NONE, ROOT, SUDO, ADMINISTRATOR };

struct ReachFact {
  std::string endpoint;  // "host:port" as the script was told it
  bool reachable = false;
};

struct HostFacts {
  Privilege privilege = Privilege::UNKNOWN;
  std::optional<std::uint64_t> free_root_kb;
  std::optional<std::uint64_t> free_tmp_kb;
  std::optional<std::uint64_t> free_system_kb;  // Windows: the system drive
  std::optional<std::uint64_t> free_memory_kb;
  std::optional<bool> python;
  std::vector<ReachFact> reach;
  std::optional<bool> download;
  bool complete = false;  // the script's end line was seen
};

HostFacts parse_host_facts(std::string_view output);

}  // namespace varnmoor::agent_rollout
