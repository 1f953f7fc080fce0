// The window's inventory: servers by uid, in insertion order.
//
// A new uid is appended; putting a server under a uid already present replaces
// it in place. Lookup by uid is constant time; removal renumbers the rest.
//
// A server whose record holds what a run made (SourceServer::has_run_resources)
// is the only link to billed resources: the merge and replace operations keep
// its run when a new record of it arrives (keep_run_of).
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
  // Stores `server` as put does; when it replaces a server with run resources,
  // the stored record keeps that server's run. True when a run was kept.
  bool merge(SourceServer server);
  // Puts `server` in the place of the server of `old_uid` (which must be
  // present), though its uid may differ; another server already holding the
  // new uid is removed. The caller decides whose run the record carries.
  void replace(const std::string& old_uid, SourceServer server);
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

// Gives `incoming` (a new record of the same server: an edit, an import, a
// scan) what the run of `earlier` left when that run made anything: state,
// progress, the run record, and the instance type its instances were launched
// as. A server never run keeps the incoming record as it is. True when kept.
bool keep_run_of(const SourceServer& earlier, SourceServer& incoming);

}  // namespace varnmoor::gui
