/*
 * Keeps a vector of servers for the order and a hash from uid to position for lookup, changing
 * both in step. Replacing in place or appending leaves other positions alone, while a removal
 * shifts the later ones and so rebuilds the whole hash. Pointers from find() point into the
 * vector, so an append or removal can invalidate them.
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

bool InventoryMap::merge(SourceServer server) {
  const SourceServer* known = find(server.uid());
  // Must come before put(), which overwrites the record `known` points to.
  const bool kept = known && keep_run_of(*known, server);
  put(std::move(server));
  return kept;
}

void InventoryMap::replace(const std::string& old_uid, SourceServer server) {
  const std::string uid = server.uid();
  // Erasing renumbers, so old_uid is looked up only afterwards. With A, B, C, replacing C by a
  // record of uid A drops A and writes to position 1.
  if (uid != old_uid) erase(uid);
  items_[index_.at(old_uid)] = std::move(server);
  if (uid != old_uid) reindex();
}

bool InventoryMap::erase(const std::string& uid) {
  auto it = index_.find(uid);
  if (it == index_.end()) return false;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(it->second));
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

bool keep_run_of(const SourceServer& earlier, SourceServer& incoming) {
  if (!earlier.has_run_resources()) return false;
  incoming.state = earlier.state;
  incoming.progress = earlier.progress;
  incoming.run = earlier.run;
  incoming.target_instance_type = earlier.target_instance_type;
  return true;
}

}  // namespace varnmoor::gui
