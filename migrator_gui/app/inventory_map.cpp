/*
 * Keeps the servers in a vector and their positions in a hash index by uid, so iteration follows
 * insertion order while lookup goes through the index. Whatever shifts the vector must also bring
 * the index up to date.
 */
#include "app/inventory_map.h"

namespace varnmoor::gui {

bool InventoryMap::put(SourceServer server) {
  const std::string uid = server.uid();
  if (auto it = index_.find(uid); it != index_.end()) {
    items_[it->second] = std::move(server);
    return false;
  }
  index_.emplace(uid, items_.size());
  items_.push_back(std::move(server));
  return true;
}

bool InventoryMap::erase(const std::string& uid) {
  auto it = index_.find(uid);
  if (it == index_.end()) return false;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Erasing slot 1 of three moves the last server to slot 1, while the index still says 2.
  reindex();
  return true;
}

void InventoryMap::clear() {
  items_.clear();
  index_.clear();
}

SourceServer* InventoryMap::find(const std::string& uid) {
  auto it = index_.find(uid);
  return it == index_.end() ? nullptr : &items_[it->second];
}

const SourceServer* InventoryMap::find(const std::string& uid) const {
  auto it = index_.find(uid);
  return it == index_.end() ? nullptr : &items_[it->second];
}

void InventoryMap::reindex() {
  index_.clear();
  for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].uid(), i);
}

}  // namespace varnmoor::gui
