/*
 * Turns the texts of --only and --wave into sets and picks a project's servers by them.
 * from_options parses whichever text is given; select_servers then checks the named hosts and
 * waves against the project before it filters with is_selected, so a mistyped name raises
 * SelectionError instead of quietly matching nothing. No state is kept between calls.
 */
#include "orchestrator/server_selection.h"

#include <charconv>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/text.h"

namespace varnmoor {

namespace {

// The entries of a comma-separated list, blanks trimmed, empty ones dropped.
std::vector<std::string_view> list_entries(std::string_view text) {
  // The entries are views into `text`, so they last only as long as the caller's string.
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  // After a trailing comma `start` equals the size: "1," gives "1", then an empty entry that is
  // dropped.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    // With no comma left, the count runs past the end and substr cuts it to what remains.
    const std::string_view entry = trim(text.substr(start, comma - start), " \t");
    if (!entry.empty()) entries.push_back(entry);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return entries;
}

}  // namespace

WaveSet parse_waves(std::string_view text) {
  WaveSet waves;
  for (const std::string_view entry : list_entries(text)) {
    int wave = 0;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), wave);
    // from_chars stops at the first character that is no digit, so the end check is what refuses
    // "1x"; a number too large for int comes back as an error.
    if (error != std::errc() || end != entry.data() + entry.size()) {
      throw SelectionError(fmt::format("--wave takes wave numbers separated by commas (\"1\" or \"1,3\"), not '{}'",
                                       std::string(entry).substr(0, 64)));
    }
    waves.insert(wave);
  }
  // Reached for "" and for "," alike, since empty entries were dropped.
  if (waves.empty()) throw SelectionError("--wave needs at least one wave number");
  return waves;
}

HostSet parse_hosts(std::string_view text) {
  HostSet hosts;
  // Names are kept as typed and later compared exactly, case included.
  for (const std::string_view entry : list_entries(text)) hosts.emplace(entry);
  if (hosts.empty()) throw SelectionError("--only needs at least one host name");
  return hosts;
}

ServerSelection ServerSelection::from_options(const std::optional<std::string>& only,
                                              const std::optional<std::string>& wave) {
  // A part whose option is absent stays unset and filters nothing; a given but empty text throws
  // in its parser, so a set made here holds at least one entry.
  ServerSelection selection;
  if (only) selection.hosts = parse_hosts(*only);
  if (wave) selection.waves = parse_waves(*wave);
  return selection;
}

WaveSet waves_of(const std::vector<SourceServer>& servers) {
  WaveSet waves;
  for (const auto& server : servers) waves.insert(server.wave);
  return waves;
}

std::string wave_list_text(const WaveSet& waves) {
  std::vector<int> numbers(waves.begin(), waves.end());
  // One wave gives "4" and none gives an empty text; from two on, the last number is split off to
  // follow "and".
  if (numbers.size() <= 1) return fmt::format("{}", fmt::join(numbers, ""));
  const int last = numbers.back();
  numbers.pop_back();
  return fmt::format("{} and {}", fmt::join(numbers, ", "), last);
}

bool is_selected(const SourceServer& server, const ServerSelection& selection) {
  if (selection.hosts && !selection.hosts->count(server.hostname)) return false;
  if (selection.waves && !selection.waves->count(server.wave)) return false;
  return true;
}

std::vector<SourceServer> select_servers(const std::vector<SourceServer>& servers, const ServerSelection& selection) {
  if (selection.selects_all()) return servers;
  if (selection.hosts) {
    // Strikes out each host the project has; what is left was named in vain.
    HostSet unknown = *selection.hosts;
    for (const auto& server : servers) unknown.erase(server.hostname);
    if (!unknown.empty()) {
      throw SelectionError(fmt::format("--only names host(s) not in the project: {}", fmt::join(unknown, ", ")));
    }
  }
  if (selection.waves) {
    const WaveSet present = waves_of(servers);
    WaveSet unknown;
    for (const int wave : *selection.waves) {
      if (!present.count(wave)) unknown.insert(wave);
    }
    if (!unknown.empty()) {
      throw SelectionError(fmt::format("--wave names wave(s) no server of the project is in: {}; {}",
                                       wave_list_text(unknown),
                                       present.empty() ? std::string("the project has no servers")
                                                       : "the project's waves are " + wave_list_text(present)));
    }
  }
  std::vector<SourceServer> selected;
  for (const auto& server : servers) {
    if (is_selected(server, selection)) selected.push_back(server);
  }
  // With sets that are not empty, as the parsers make them, only a selection by both host and wave
  // gets here: each host and wave exists, but not together, such as db-01 of wave 2 asked for in
  // wave 1. The message relies on this when it reads selection.waves.
  if (selected.empty()) {
    throw SelectionError(fmt::format("none of the hosts --only names is in wave {}: name hosts of that wave, or "
                                     "leave out --only or --wave",
                                     wave_list_text(*selection.waves)));
  }
  return selected;
}

}  // namespace varnmoor
