// The monitor's tile counts and mean progress over the inventory.
//
// Kept up to date one server change at a time (constant cost per engine event);
// a bulk change of the inventory marks the counts stale and the next read
// recounts them all.
#pragma once

#include <array>

#include "app/inventory_map.h"
#include "models/source_server.h"

namespace varnmoor::gui {

enum class Tile { Running, Migrated, Failed, Queued };

// The tile a server in `state` counts in.
Tile tile_of(ServerState state);
// The tile of a server: a server held between phases waits for a run, as a
// queued one does, whatever step it stopped at.
Tile tile_of(const SourceServer& server);

class ServerCounts {
 public:
  void mark_stale() { stale_ = true; }
  // Replaces the contribution of a server that changed from `before` to `after`.
  void change(const SourceServer& before, const SourceServer& after);
  // Recounts when stale.
  void refresh(const InventoryMap& servers);

  int total() const { return total_; }
  int count(Tile tile) const { return counts_[static_cast<std::size_t>(tile)]; }
  // Mean progress (0 to 100); 0 for an empty inventory.
  double mean_progress() const;

 private:
  void add(const SourceServer& server, int sign);

  bool stale_ = true;
  int total_ = 0;
  std::array<int, 4> counts_{};
  double progress_sum_ = 0.0;
};

}  // namespace varnmoor::gui
