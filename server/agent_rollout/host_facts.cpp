/*
 * Reads a host's check output line by line into a HostFacts. Lines without the marker are skipped;
 * the others are split into a name and a value, and read_fact converts the value by its name. A
 * value that does not convert leaves its fact unset or unknown, so a bad answer looks the same as
 * none. Nothing here fails as a whole: the caller looks at `complete` to learn whether the script
 * reached its end.
 */
#include "agent_rollout/host_facts.h"

#include <charconv>

namespace varnmoor::agent_rollout {

namespace {

// No host has a petabyte free; a larger number is a broken or hostile answer.
constexpr std::uint64_t MAX_KB = std::uint64_t{1} << 40;
constexpr std::size_t MAX_ENDPOINT_CHARS = 300;

std::optional<std::uint64_t> kilobytes(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12K" stops early, "-5" has a sign that an unsigned number does
  // not take, and an overflow sets the error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > MAX_KB) return std::nullopt;
  return value;
}

std::optional<bool> yes_no(std::string_view text) {
  if (text == "yes") return true;
  if (text == "no") return false;
  // Another word is no answer, which is not the same as "no".
  return std::nullopt;
}

Privilege privilege_of(std::string_view text) {
  if (text == "root") return Privilege::ROOT;
  if (text == "sudo") return Privilege::SUDO;
  if (text == "admin") return Privilege::ADMINISTRATOR;
  if (text == "none") return Privilege::NONE;
  return Privilege::UNKNOWN;
}

// The carriage return is cut only at the end, where Windows line ends leave it.
std::string_view strip(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// Printable ASCII only: the endpoint goes into the log and the window.
bool plain_text(std::string_view text) {
  for (const char c : text) {
    // A byte outside ASCII fails in either case: as a signed char it is below '!', as an unsigned
    // one above '~'. Spaces fail too.
    if (c < '!' || c > '~') return false;
  }
  return true;
}

// A fact given twice keeps its last value, except reach, where each line adds an entry.
void read_fact(std::string_view name, std::string_view value, HostFacts& facts) {
  if (name == "privilege") {
    facts.privilege = privilege_of(value);
  } else if (name == "free_root_kb") {
    facts.free_root_kb = kilobytes(value);
  } else if (name == "free_tmp_kb") {
    facts.free_tmp_kb = kilobytes(value);
  } else if (name == "free_system_kb") {
    facts.free_system_kb = kilobytes(value);
  } else if (name == "free_memory_kb") {
    facts.free_memory_kb = kilobytes(value);
  } else if (name == "python") {
    facts.python = yes_no(value);
  } else if (name == "download") {
    facts.download = yes_no(value);
  } else if (name == "reach") {
    const std::size_t space = value.rfind(' ');
    if (space == std::string_view::npos || facts.reach.size() >= MAX_REACH_FACTS) return;
    const std::string_view endpoint = strip(value.substr(0, space));
    const std::optional<bool> reachable = yes_no(value.substr(space + 1));
    if (!reachable || endpoint.empty() || endpoint.size() > MAX_ENDPOINT_CHARS || !plain_text(endpoint)) return;
    facts.reach.push_back({std::string(endpoint), *reachable});
  } else if (name == "end" && value.empty()) {
    facts.complete = true;
  }
}

}  // namespace

HostFacts parse_host_facts(std::string_view output) {
  HostFacts facts;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    // A last line without a newline still counts; start then passes the size and ends the loop.
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = strip(output.substr(start, end - start));
    start = end + 1;
    if (!line.starts_with(FACT_MARKER)) continue;
    line = strip(line.substr(FACT_MARKER.size()));
    const std::size_t space = line.find(' ');
    // Without a space npos takes the whole line, so "end" becomes a name with an empty value.
    const std::string_view name = line.substr(0, space);
    const std::string_view value = space == std::string_view::npos ? std::string_view{} : strip(line.substr(space + 1));
    read_fact(name, value, facts);
  }
  return facts;
}

}  // namespace varnmoor::agent_rollout
