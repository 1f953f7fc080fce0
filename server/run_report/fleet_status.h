// Where every server of a project stands, wave by wave: not started,
// replicating, in sync, awaiting the next phase, migrated, failed, or
// cancelled or interrupted; and, against a listing of the account's MGN source
// servers, every server whose record and account disagree.
//
// Both programs show this: `varnmoor-cli status` as text or JSON, the window
// above its Monitor table. Pure functions: safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/source_server.h"
#include "util/json.h"

namespace varnmoor::report {

// Declaration order is the order counts are shown in.
enum class Standing {
  NOT_STARTED,
  REPLICATING,
  IN_SYNC,
  AWAITING_TEST,
  AWAITING_CUTOVER,
  AWAITING_FINALIZE,
  MIGRATED,
  FAILED,
  INTERRUPTED,
};
inline constexpr std::size_t STANDING_COUNT = 9;

Standing standing_of(const SourceServer& server);
// "not started", "replicating", "in sync", "awaiting test", ..., "cancelled or interrupted".
std::string_view standing_text(Standing standing);
// What comes next for the server, in a few words ("test", "cutover", "resume: run again").
std::string next_step(const SourceServer& server);

struct WaveStanding {
  int wave = 0;
  std::array<std::size_t, STANDING_COUNT> counts{};
  std::vector<std::size_t> servers;  // indices into the servers given, in run order

  std::size_t count(Standing standing) const { return counts[static_cast<std::size_t>(standing)]; }
};

// One entry per wave that has servers, ascending.
std::vector<WaveStanding> waves_standing(const std::vector<SourceServer>& servers);

// "2 in sync, 1 awaiting cutover": the standings that have servers, in order.
std::string counts_text(const WaveStanding& wave);

// What the account's MGN listing says of one server.
struct AccountView {
  std::string source_server_id;
  std::string lifecycle;    // lifeCycle.state
  std::string replication;  // dataReplicationInfo.dataReplicationState
  std::string lag;          // dataReplicationInfo.lagDuration (ISO 8601), when given
  bool archived = false;
};

struct AccountComparison {
  std::size_t listed = 0;                      // source servers in the listing
  std::map<std::string, AccountView> by_uid;   // the MGN servers of the project found in it
  std::map<std::string, std::string> disagreements;  // by uid: what differs, in a sentence
};

// Matches each MGN server that a run registered (its source server id) to the
// listing and names those whose record and account disagree: one the account
// no longer has, or whose life cycle or replication is not what the record's
// standing means.
AccountComparison compare_with_account(const std::vector<SourceServer>& servers, const std::vector<Json>& listing);

// The status as `varnmoor-cli status` prints it: per wave the counts, then one
// line per server (host, method, state, what comes next, last error); with an
// account comparison also each server's life cycle, replication and lag, and
// the disagreements.
std::string status_text(const std::string& project_name, const std::vector<SourceServer>& servers,
                        const AccountComparison* account = nullptr);
// The same as JSON: {"project", "waves": [{"wave", "counts", "servers": [...]}], "disagreements"}.
Json status_json(const std::string& project_name, const std::vector<SourceServer>& servers,
                 const AccountComparison* account = nullptr);

}  // namespace varnmoor::report
