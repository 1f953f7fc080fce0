// The window's inventory: servers by uid, in insertion order.
//
// A new uid is appended; putting a server under a uid already present replaces
// it in place. Lookup by uid is constant time; removal renumbers the rest.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "models/source_server.h"

namespace varnmoor::gui {

class InventoryMap {
 public:
  // Stores `server` under its uid; true when it was new (appended).
  bool put(SourceServer server);
  // Removes the server of `uid`; true when there was one.
  bool erase(const std::string& uid);
  void clear();

  SourceServer* find(const std::string& uid);
  const SourceServer* find(const std::string& uid) const;
  bool contains(const std::string& uid) const { return index_.count(uid) != 0; }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::vector<SourceServer>::iterator begin() { return items_.begin(); }
  std::vector<SourceServer>::iterator end() { return items_.end(); }
  std::vector<SourceServer>::const_iterator begin() const { return items_.begin(); }
  std::vector<SourceServer>::const_iterator end() const { return items_.end(); }
  const std::vector<SourceServer>& values() const { return items_; }

 private:
  void reindex();

  std::vector<SourceServer> items_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace varnmoor::gui
