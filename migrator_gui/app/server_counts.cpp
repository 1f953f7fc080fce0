/*
 * Keeps tile counts and a progress sum current by taking out a server's old share and adding its
 * new one. While the counts are stale, changes are ignored, and refresh rebuilds everything from
 * the inventory.
 */
#include "app/server_counts.h"

#include "models/phase_hold.h"

namespace varnmoor::gui {

Tile tile_of(ServerState state) {
  if (is_running(state)) return Tile::Running;
  switch (state) {
    case ServerState::COMPLETED:
      return Tile::Migrated;
    case ServerState::FAILED:
    case ServerState::TEST_FAILED:
      return Tile::Failed;
    default:
      return Tile::Queued;
  }
}

Tile tile_of(const SourceServer& server) { return is_held(server) ? Tile::Queued : tile_of(server.state); }

void ServerCounts::add(const SourceServer& server, int sign) {
  counts_[static_cast<std::size_t>(tile_of(server))] += sign;
  // The sum drifts unless `before` is the server exactly as last counted: going from 40 to 55
  // takes off 40 and adds 55.
  progress_sum_ += sign * server.progress;
}

void ServerCounts::change(const SourceServer& before, const SourceServer& after) {
  // The pending recount will read the server from the inventory anyway.
  if (stale_) return;
  add(before, -1);
  add(after, +1);
}

void ServerCounts::refresh(const InventoryMap& servers) {
  if (!stale_) return;
  counts_ = {};
  progress_sum_ = 0.0;
  total_ = static_cast<int>(servers.size());
  for (const SourceServer& server : servers) add(server, +1);
  stale_ = false;
}

double ServerCounts::mean_progress() const { return total_ == 0 ? 0.0 : progress_sum_ / total_; }

}  // namespace varnmoor::gui
