#include "widgets/state_filters.h"

#include "app/server_counts.h"

namespace varnmoor::gui {

namespace {

bool not_started(ServerState state) {
  return state == ServerState::DISCOVERED || state == ServerState::VALIDATED || state == ServerState::PLANNED;
}

// "Failed", "Running", "Migrated" and "Queued" show what the monitor tile of
// that name counts, so a click on a tile picks its entry.
constexpr StateFilter STATE_FILTERS[] = {
    {"All", [](ServerState) { return true; }},
    {"Failed", [](ServerState s) { return tile_of(s) == Tile::Failed; }},
    {"Running", [](ServerState s) { return tile_of(s) == Tile::Running; }},
    {"Migrated", [](ServerState s) { return tile_of(s) == Tile::Migrated; }},
    {"Not started", not_started},
    {"Queued", [](ServerState s) { return tile_of(s) == Tile::Queued; }},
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
