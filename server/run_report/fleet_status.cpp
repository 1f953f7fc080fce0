/*
 * Derives a standing for each server from its migration record, groups the servers by wave in run
 * order, and prints the result as text or JSON. standing_of() is the base: the next step, the wave
 * counts and the account check start from it. compare_with_account() matches records to an MGN
 * listing by source server id, and both printers take its result as an optional pointer that adds
 * the account's columns and the disagreements. Nothing here changes a record; results are looked
 * up by server uid or by index into the servers given, so the printers need the same servers the
 * comparison was made from.
 */
#include "run_report/fleet_status.h"

#include <algorithm>
#include <initializer_list>
#include <map>

#include <fmt/format.h>

#include "models/phase_hold.h"
#include "util/peer_text.h"

namespace varnmoor::report {

namespace {

// Indexed by the numeric value of Standing, so the order must follow the enum's. A text left off
// the end would still compile and show as an empty string.
constexpr std::array<std::string_view, STANDING_COUNT> STANDING_TEXTS{
    "not started",       "replicating", "in sync", "awaiting test", "awaiting cutover",
    "awaiting finalize", "migrated",    "failed",  "cancelled or interrupted"};

// An error quoted on a status line: one line, cut to a readable length.
constexpr std::size_t MAX_ERROR_SHOWN = 200;

// Line breaks and tabs become single spaces before the cut, so the length tested is the length
// shown. A text of 250 characters comes out as its first 200 and "...", 203 in all; one of exactly
// 200 is left whole.
std::string one_line(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  if (text.size() > MAX_ERROR_SHOWN) text = text.substr(0, MAX_ERROR_SHOWN) + "...";
  return text;
}

bool is_one_of(const std::string& value, std::initializer_list<std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// A text field of an answer's map, "" when absent or not text.
std::string text_at(const Json& map, std::string_view key) {
  if (!map.is_object()) return {};
  const auto found = map.find(key);
  return found != map.end() && found->is_string() ? found->get<std::string>() : std::string();
}
// Returns a reference into `map`, so the result must not outlive it. When the key is absent or
// holds something other than an object, the shared empty object is returned instead, which lets
// callers chain lookups without testing each level.
const Json& map_at(const Json& map, std::string_view key) {
  static const Json none = Json::object();
  if (!map.is_object()) return none;
  const auto found = map.find(key);
  return found != map.end() && found->is_object() ? *found : none;
}

// True when the server's history shows its cutover finalized: it reached
// "Cutover finalizing" and went on to "Migrated".
bool cutover_finalized(const SourceServer& server) {
  // The state is tested first because a server can be completed without a cutover; the history
  // then tells the two endings apart. Entries that are not objects give "" from text_at() and so
  // never match.
  if (server.state != ServerState::COMPLETED) return false;
  const Json& history = server.run->history;
  if (!history.is_array()) return false;
  const std::string finalizing = to_string(ServerState::CUTOVER_FINALIZING);
  return std::any_of(history.begin(), history.end(),
                     [&](const Json& entry) { return text_at(entry, "state") == finalizing; });
}

// The MGN life-cycle states that fit what a record's standing means; empty
// when the standing says nothing about the account (failed, interrupted).
std::vector<std::string_view> fitting_life_cycles(const SourceServer& server, Standing standing) {
  // REPLICATING also accepts READY_FOR_TEST, so an account that finished its sync before the
  // record caught up is not reported. AWAITING_CUTOVER accepts TESTING as well as
  // READY_FOR_CUTOVER, since either can follow a test launch.
  switch (standing) {
    case Standing::REPLICATING: return {"NOT_READY", "READY_FOR_TEST"};
    case Standing::IN_SYNC:
    case Standing::AWAITING_TEST: return {"READY_FOR_TEST"};
    case Standing::AWAITING_CUTOVER: return {"TESTING", "READY_FOR_CUTOVER"};
    case Standing::AWAITING_FINALIZE: return {"CUTTING_OVER"};
    case Standing::MIGRATED:
      // A migration that ended without a cutover left the server after its test.
      if (cutover_finalized(server)) return {"CUTOVER", "DISCONNECTED"};
      return {"READY_FOR_TEST", "TESTING", "READY_FOR_CUTOVER"};
    default: return {};
  }
}

// Relies on the declaration order of Standing: the range runs from REPLICATING through IN_SYNC,
// AWAITING_TEST and AWAITING_CUTOVER to AWAITING_FINALIZE. A new enumerator placed between them
// joins the range.
bool replication_expected(Standing standing) {
  return standing >= Standing::REPLICATING && standing <= Standing::AWAITING_FINALIZE;
}

// What differs between the record and the account, or "" when they agree.
std::string disagreement(const SourceServer& server, Standing standing, const AccountView& account) {
  // This opening is shared by the sentences below. The checks run from life cycle to replication
  // to archiving and the first difference is returned, so a server gets one sentence even when
  // several things differ.
  const std::string record = fmt::format("the record stands at {} ({})", standing_text(standing), to_string(server.state));
  const std::vector<std::string_view> fitting = fitting_life_cycles(server, standing);
  // An empty list means that any life cycle is accepted. Otherwise an account word outside the
  // list disagrees, an empty one included: a record in sync against an account in CUTTING_OVER is
  // reported here.
  if (!fitting.empty() && std::find(fitting.begin(), fitting.end(), account.lifecycle) == fitting.end()) {
    return fmt::format("{} but the account's source server {} is {}", record, account.source_server_id,
                       account.lifecycle.empty() ? std::string("in no life-cycle state") : account.lifecycle);
  }
  if (replication_expected(standing)) {
    // These four words mean that data has stopped flowing, which contradicts every standing from
    // replicating to awaiting finalize.
    if (is_one_of(account.replication, {"STALLED", "DISCONNECTED", "STOPPED", "PAUSED"})) {
      return fmt::format("{} but replication of {} is {}", record, account.source_server_id, account.replication);
    }
    // Being in sync or waiting for a test needs a finished first sync, so anything but CONTINUOUS
    // disagrees. A server still replicating passes with other words, such as INITIAL_SYNC, and so
    // does one already past its test.
    if (standing >= Standing::IN_SYNC && standing <= Standing::AWAITING_TEST && account.replication != "CONTINUOUS") {
      return fmt::format("{} but replication of {} is {}, not CONTINUOUS", record, account.source_server_id,
                         account.replication.empty() ? std::string("not reported") : account.replication);
    }
  }
  // Archiving a migrated server is ordinary clean-up, so it is accepted there. For other
  // standings, failed and interrupted ones included, it is reported.
  if (account.archived && standing != Standing::MIGRATED) {
    return fmt::format("{} but the account has archived source server {}", record, account.source_server_id);
  }
  return {};
}

// One printed line of status_text(). The three account fields stay empty when there is no
// comparison or the account did not list the server.
struct Row {
  std::string host, method, state, next, error, lifecycle, replication, lag;
};

}  // namespace

Standing standing_of(const SourceServer& server) {
  // A step the server waits for wins over its raw state, so this test must come before the switch
  // on the state below.
  if (const auto step = awaited_step(server)) {
    switch (*step) {
      case AwaitedStep::TEST: return Standing::AWAITING_TEST;
      case AwaitedStep::CUTOVER: return Standing::AWAITING_CUTOVER;
      case AwaitedStep::FINALIZE: return Standing::AWAITING_FINALIZE;
    }
  }
  switch (server.state) {
    case ServerState::COMPLETED: return Standing::MIGRATED;
    case ServerState::FAILED:
    case ServerState::TEST_FAILED: return Standing::FAILED;
    case ServerState::CANCELLED: return Standing::INTERRUPTED;
    // Replication goes on in the account whether or not a run is there to watch it.
    case ServerState::AGENT_INSTALLING:
    case ServerState::AGENT_READY:
    case ServerState::REPLICATING: return Standing::REPLICATING;
    case ServerState::REPLICATION_READY: return Standing::IN_SYNC;
    // States not named above count as not started unless is_interrupted() says that a run was cut
    // off in them.
    default: return is_interrupted(server) ? Standing::INTERRUPTED : Standing::NOT_STARTED;
  }
}

std::string_view standing_text(Standing standing) { return STANDING_TEXTS[static_cast<std::size_t>(standing)]; }

std::string next_step(const SourceServer& server) {
  switch (standing_of(server)) {
    case Standing::NOT_STARTED:
      // The three methods begin with different work, so a server not yet started is the one case
      // where the method decides the words. The return after this switch serves a value outside
      // the enum.
      switch (server.method) {
        case MigrationMethod::MGN: return "replication";
        case MigrationMethod::VMIE: return "image upload";
        case MigrationMethod::EC2: return "launch";
      }
      return "run";
    case Standing::REPLICATING: return "sync to finish";
    case Standing::IN_SYNC:
    case Standing::AWAITING_TEST: return "test";
    case Standing::AWAITING_CUTOVER: return "cutover";
    case Standing::AWAITING_FINALIZE: return "finalize";
    case Standing::MIGRATED: return "-";
    case Standing::FAILED: return "mend the error, run again";
    case Standing::INTERRUPTED: return "resume: run again";
  }
  return "-";
}

std::vector<WaveStanding> waves_standing(const std::vector<SourceServer>& servers) {
  // Positions are sorted rather than the servers themselves, so nothing is copied and the indices
  // handed back still fit the caller's vector. Being stable, the sort leaves servers that tie on
  // wave, priority and host name in the order given.
  std::vector<std::size_t> order(servers.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Run order: wave, priority, host name.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const SourceServer& x = servers[a];
    const SourceServer& y = servers[b];
    if (x.wave != y.wave) return x.wave < y.wave;
    if (x.priority != y.priority) return x.priority < y.priority;
    return x.hostname < y.hostname;
  });
  std::vector<WaveStanding> waves;
  for (const std::size_t index : order) {
    const SourceServer& server = servers[index];
    // The order is already by wave, so comparing with the last group is enough to find where a new
    // one starts. Waves 1, 1, 3 give two groups, and no empty one for wave 2.
    if (waves.empty() || waves.back().wave != server.wave) waves.push_back({.wave = server.wave});
    ++waves.back().counts[static_cast<std::size_t>(standing_of(server))];
    waves.back().servers.push_back(index);
  }
  return waves;
}

// Counts of zero are skipped, so three servers not started and one failed read "3 not started, 1
// failed".
std::string counts_text(const WaveStanding& wave) {
  std::string text;
  for (std::size_t i = 0; i < STANDING_COUNT; ++i) {
    if (wave.counts[i] == 0) continue;
    if (!text.empty()) text += ", ";
    text += fmt::format("{} {}", wave.counts[i], STANDING_TEXTS[i]);
  }
  return text.empty() ? std::string("no servers") : text;
}

constexpr std::size_t ACCOUNT_WORD_LIMIT = 64;

AccountComparison compare_with_account(const std::vector<SourceServer>& servers, const std::vector<Json>& listing) {
  AccountComparison comparison;
  comparison.listed = listing.size();
  // Holds pointers into `listing`, which stays unchanged for the whole call. For an id listed
  // twice the first item is kept, as emplace() does not overwrite. Items that are not objects
  // yield no id and are left out, so each item found later can be searched as an object.
  std::map<std::string, const Json*> by_id;
  for (const Json& item : listing) {
    const std::string id = text_at(item, "sourceServerID");
    if (!id.empty()) by_id.emplace(id, &item);
  }
  for (const SourceServer& server : servers) {
    const std::string& id = server.run->mgn_source_server_id;
    // Servers of other methods, and MGN servers with no source server id yet, have nothing to
    // match. They appear in neither map of the result.
    if (server.method != MigrationMethod::MGN || id.empty()) continue;
    const Standing standing = standing_of(server);
    const auto found = by_id.find(id);
    if (found == by_id.end()) {
      // A server missing from the listing gets a disagreement but no by_uid entry, so the count of
      // those found leaves it out and its account columns stay blank.
      comparison.disagreements[server.uid()] = fmt::format(
          "the record ({}) names source server {}, which the account does not list", to_string(server.state), id);
      continue;
    }
    const Json& item = *found->second;
    const Json& replication = map_at(item, "dataReplicationInfo");
    const auto archived = item.find("isArchived");
    // The account's words reach the printed status: each a short word, cut so.
    const auto word = [](const std::string& text) { return quote_peer_text(text, ACCOUNT_WORD_LIMIT); };
    // The words pass through quote_peer_text() before disagreement() sees them, so the comparison
    // and the printed status work from the same text. `archived` is true just for a JSON true; a
    // missing or other value counts as false.
    AccountView view{.source_server_id = id,
                     .lifecycle = word(text_at(map_at(item, "lifeCycle"), "state")),
                     .replication = word(text_at(replication, "dataReplicationState")),
                     .lag = word(text_at(replication, "lagDuration")),
                     .archived = archived != item.end() && archived->is_boolean() && archived->get<bool>()};
    // This must come before the emplace() below, which moves `view` away.
    if (std::string differs = disagreement(server, standing, view); !differs.empty()) {
      comparison.disagreements[server.uid()] = std::move(differs);
    }
    comparison.by_uid.emplace(server.uid(), std::move(view));
  }
  return comparison;
}

std::string status_text(const std::string& project_name, const std::vector<SourceServer>& servers,
                        const AccountComparison* account) {
  const std::vector<WaveStanding> waves = waves_standing(servers);
  std::string text = fmt::format("Status of {}: {} server(s) in {} wave(s)\n", project_name, servers.size(),
                                 waves.size());
  const auto row_of = [&](const SourceServer& server) {
    Row row{server.hostname, to_string(server.method), to_string(server.state), next_step(server),
            one_line(server.run->last_error)};
    if (account) {
      if (const auto view = account->by_uid.find(server.uid()); view != account->by_uid.end()) {
        row.lifecycle = view->second.lifecycle;
        row.replication = view->second.replication;
        row.lag = view->second.lag;
      }
    }
    // The hold is added to the state cell before the widths are measured, so the column grows to
    // fit it.
    if (const auto held = awaiting_text(server); !held.empty()) row.state += " (" + held + ")";
    return row;
  };
  // Built in the order of `servers`, not of the waves, so that the indices in
  // WaveStanding::servers select the right row.
  std::vector<Row> rows;
  rows.reserve(servers.size());
  for (const auto& server : servers) rows.push_back(row_of(server));
  const Row heading{"Host", "Method", "State", "Next", "Last error", "Life cycle", "Replication", "Lag"};
  // Widths are taken over the heading and all rows, so the tables of the waves line up with one
  // another. The error has no width because it is the last column and needs no padding after it.
  std::array<std::size_t, 7> widths{};
  const auto widen = [&](const Row& row) {
    const std::array<const std::string*, 7> cells{&row.host,      &row.method,      &row.state, &row.next,
                                                  &row.lifecycle, &row.replication, &row.lag};
    for (std::size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], cells[i]->size());
  };
  widen(heading);
  for (const Row& row : rows) widen(row);
  const auto line = [&](const Row& row) {
    // Each `{:<{}}` takes two arguments, a text and the width to pad it to on the right. Cells and
    // widths must therefore stay in pairs and in the order of `cells` above.
    std::string out = fmt::format("  {:<{}}  {:<{}}  {:<{}}  {:<{}}", row.host, widths[0], row.method, widths[1],
                                  row.state, widths[2], row.next, widths[3]);
    if (account) {
      out += fmt::format("  {:<{}}  {:<{}}  {:<{}}", row.lifecycle.empty() ? "-" : row.lifecycle, widths[4],
                         row.replication.empty() ? "-" : row.replication, widths[5], row.lag.empty() ? "-" : row.lag,
                         widths[6]);
    }
    out += "  " + row.error;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\n";
  };
  for (const WaveStanding& wave : waves) {
    text += fmt::format("\nWave {}: {} server(s): {}\n", wave.wave, wave.servers.size(), counts_text(wave));
    text += line(heading);
    for (const std::size_t index : wave.servers) text += line(rows[index]);
  }
  // A null pointer means no comparison was made, which prints nothing here. It differs from an
  // empty set of disagreements, which is reported as agreement.
  if (account) {
    text += fmt::format("\nAccount: {} MGN source server(s) listed, {} of this project's found\n", account->listed,
                        account->by_uid.size());
    if (account->disagreements.empty()) {
      text += "Record and account agree for every MGN server a run registered.\n";
    } else {
      text += fmt::format("Record and account disagree for {} server(s):\n", account->disagreements.size());
      // Walks the servers instead of the map, so the lines follow the order of the servers given
      // rather than that of their uids.
      for (const auto& server : servers) {
        if (const auto found = account->disagreements.find(server.uid()); found != account->disagreements.end()) {
          text += fmt::format("  {}: {}\n", server.hostname, found->second);
        }
      }
    }
  }
  return text;
}

Json status_json(const std::string& project_name, const std::vector<SourceServer>& servers,
                 const AccountComparison* account) {
  Json waves = Json::array();
  for (const WaveStanding& wave : waves_standing(servers)) {
    Json counts = Json::object();
    // Unlike counts_text(), zeros are kept, so a reader finds the same keys in the counts of each
    // wave.
    for (std::size_t i = 0; i < STANDING_COUNT; ++i) counts[std::string(STANDING_TEXTS[i])] = wave.counts[i];
    Json rows = Json::array();
    for (const std::size_t index : wave.servers) {
      const SourceServer& server = servers[index];
      // The error goes out whole here, without the shortening that one_line() does for the text
      // status.
      Json row{{"hostname", server.hostname},
               {"ip_address", server.ip_address},
               {"method", to_string(server.method)},
               {"state", to_string(server.state)},
               {"standing", standing_text(standing_of(server))},
               {"next", next_step(server)},
               {"last_error", server.run->last_error}};
      if (account) {
        const auto view = account->by_uid.find(server.uid());
        // With a comparison both keys are present on every row, and null says that the account did
        // not list the server or that nothing differs. Without one the keys are left out.
        row["account"] = view == account->by_uid.end()
                             ? Json(nullptr)
                             : Json{{"source_server_id", view->second.source_server_id},
                                    {"lifecycle", view->second.lifecycle},
                                    {"replication", view->second.replication},
                                    {"lag", view->second.lag},
                                    {"archived", view->second.archived}};
        const auto differs = account->disagreements.find(server.uid());
        row["disagreement"] = differs == account->disagreements.end() ? Json(nullptr) : Json(differs->second);
      }
      rows.push_back(std::move(row));
    }
    waves.push_back({{"wave", wave.wave}, {"total", wave.servers.size()}, {"counts", std::move(counts)},
                     {"servers", std::move(rows)}});
  }
  Json status{{"project", project_name}, {"servers", servers.size()}, {"waves", std::move(waves)}};
  if (account) {
    Json disagreements = Json::array();
    for (const auto& server : servers) {
      if (const auto found = account->disagreements.find(server.uid()); found != account->disagreements.end()) {
        disagreements.push_back({{"hostname", server.hostname}, {"text", found->second}});
      }
    }
    // Added just when a comparison was made, so the key's presence tells a reader whether the
    // account was consulted.
    status["account"] = {{"listed", account->listed},
                         {"found", account->by_uid.size()},
                         {"disagreements", std::move(disagreements)}};
  }
  return status;
}

}  // namespace varnmoor::report
