// Which of a project's servers a command works on: all of them, the hosts
// named with --only, the servers of the waves named with --wave, or those
// that match both.
//
// One function for every command (run, plan, report, status, set, revert, ...)
// so they all read "--wave 1,3" and "--only a,b" alike and refuse alike.
// Plain functions of their arguments; any thread.
#pragma once

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "models/source_server.h"

namespace varnmoor {

using WaveSet = std::set<int>;
using HostSet = std::set<std::string>;

// A selection the project cannot satisfy, or a list that cannot be read; the
// message says which and what the project has.
class SelectionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// "1,3" (blanks around the numbers allowed) as wave numbers; throws
// SelectionError for an empty list or an entry that is no wave number.
WaveSet parse_waves(std::string_view text);
// "web-01, db-01" as host names; throws SelectionError for an empty list.
HostSet parse_hosts(std::string_view text);

// What a command was told to work on; an absent part selects everything.
struct ServerSelection {
  std::optional<HostSet> hosts;
  std::optional<WaveSet> waves;

  // From the texts of --only and --wave (absent when not given).
  static ServerSelection from_options(const std::optional<std::string>& only, const std::optional<std::string>& wave);
  bool selects_all() const { return !hosts && !waves; }
};

// The waves the servers are in, ascending.
WaveSet waves_of(const std::vector<SourceServer>& servers);

// The servers the selection names, in the order given. Throws SelectionError
// when --only names a host the project does not have, when --wave names a wave
// no server is in (naming the project's waves), or when both are given and no
// server matches both.
std::vector<SourceServer> select_servers(const std::vector<SourceServer>& servers, const ServerSelection& selection);

// True when the server is one the selection names (no checks against the project).
bool is_selected(const SourceServer& server, const ServerSelection& selection);

// "1, 2 and 3": wave numbers for a sentence.
std::string wave_list_text(const WaveSet& waves);

}  // namespace varnmoor
