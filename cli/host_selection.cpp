/*
 * Narrows a project's server list to the host names of --only or the wave numbers of --wave. Both
 * selections split their text with list_items, refuse an empty list or an entry that matches no
 * server, and return copies in the order of the list they were given.
 */
#include "host_selection.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <set>

#include "util/text.h"

namespace varnmoor::cli {

namespace {

// The non-empty, trimmed items of a comma-separated list.
std::set<std::string> list_items(const std::string& list) {
  std::set<std::string> items;
  std::size_t start = 0;
  // "<=" lets a trailing comma end in one last empty item, which is dropped: "b, ,a," gives {a,
  // b}. Duplicates merge in the set.
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::string item(trim(std::string_view(list).substr(start, comma - start), " "));
    if (!item.empty()) items.insert(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

}  // namespace

std::vector<SourceServer> select_servers(const std::vector<SourceServer>& servers,
                                         const std::optional<std::string>& only) {
  if (!only) return servers;
  const std::set<std::string> wanted = list_items(*only);
  if (wanted.empty()) throw UsageError("--only needs at least one host name");
  std::vector<SourceServer> selected;
  std::set<std::string> unknown = wanted;
  for (const auto& server : servers) {
    // Names match exactly, including letter case. Servers that share a host name are all selected.
    if (wanted.count(server.hostname)) {
      selected.push_back(server);
      unknown.erase(server.hostname);
    }
  }
  // One unknown name refuses the whole selection, so a typing error cannot quietly shrink it.
  if (!unknown.empty()) {
    throw UsageError(fmt::format("--only names host(s) not in the project: {}", fmt::join(unknown, ", ")));
  }
  return selected;
}

std::vector<SourceServer> select_waves(const std::vector<SourceServer>& servers, const std::string& waves) {
  std::set<int> wanted;
  for (const std::string& item : list_items(waves)) {
    int wave = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), wave);
    // Rejects trailing characters, overflow and negative numbers; "2" and "02" are the same wave.
    if (error != std::errc() || end != item.data() + item.size() || wave < 0) {
      throw UsageError("--wave takes wave numbers (2, or 1,3), not '" + item + "'");
    }
    wanted.insert(wave);
  }
  if (wanted.empty()) throw UsageError("--wave needs at least one wave number");
  std::set<int> present;
  // Waves are looked up among the servers passed in, so a list already narrowed can lack a wave
  // the project has.
  for (const auto& server : servers) present.insert(server.wave);
  for (const int wave : wanted) {
    if (!present.count(wave)) {
      throw UsageError(
          fmt::format("no server is in wave {}; the project has wave(s) {}", wave, fmt::join(present, ", ")));
    }
  }
  std::vector<SourceServer> selected;
  for (const auto& server : servers) {
    if (wanted.count(server.wave)) selected.push_back(server);
  }
  return selected;
}

}  // namespace varnmoor::cli
