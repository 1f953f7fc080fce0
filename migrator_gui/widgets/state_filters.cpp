#include "widgets/state_filters.h"

#include "app/server_counts.h"
#include "models/phase_hold.h"

namespace varnmoor::gui {

namespace {

bool not_started(const SourceServer& server) {
  const ServerState state = server.state;
  return !is_held(server) &&
         (state == ServerState::DISCOVERED || state == ServerState::VALIDATED || state == ServerState::PLANNED);
}

// "Failed", "Running", "Migrated" and "Queued" show what the monitor tile of
// that name counts, so a click on a tile picks its entry.
constexpr StateFilter STATE_FILTERS[] = {
    {"All", [](const SourceServer&) { return true; }},
    {"Failed", [](const SourceServer& s) { return tile_of(s) == Tile::Failed; }},
    {"Running", [](const SourceServer& s) { return tile_of(s) == Tile::Running; }},
    {"Awaiting next phase", is_held},
    {"Migrated", [](const SourceServer& s) { return tile_of(s) == Tile::Migrated; }},
    {"Not started", not_started},
    {"Queued", [](const SourceServer& s) { return tile_of(s) == Tile::Queued; }},
};

}  // namespace

std::span<const StateFilter> state_filters() { return STATE_FILTERS; }

const StateFilter* state_filter_named(const QString& label) {
  for (const StateFilter& filter : STATE_FILTERS) {
    if (label == QLatin1String(filter.label)) return &filter;
  }
  return nullptr;
}

}  // namespace varnmoor::gui
