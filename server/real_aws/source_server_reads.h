// What the MGN waits of a backend read of their source servers each poll.
//
// A wait needs its own source server, not the account: the servers waited on
// are at most the run's workers, while the account may hold tens of thousands.
// So each poll's shared read asks for the ids of the servers being waited on
// (in as few requests as DescribeSourceServers' id filter allows, sent side by
// side when there are several) and, only while some wait does not know its
// server's id yet, for the account's listing of servers not archived, which
// that wait matches by name. With at most 200 servers waited on, one request
// by id and the caller's own thread serve. A wait counts itself in with a Watch for as long
// as it polls.
//
// Threads: any thread may call any member.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "provider/source_match.h"
#include "real_aws/source_server_listing.h"
#include "util/json.h"
#include "util/thread_annotations.h"
#include "util/worker_pool.h"

namespace varnmoor {

// One shared read: the servers asked for by id and, when taken, the listing.
struct SourceServerRead {
  std::vector<Json> by_id;                  // the service's answers to the ids asked, in its order
  std::unordered_set<std::string> asked;    // the ids asked for
  std::shared_ptr<const std::vector<Json>> listing;  // servers not archived; null when no wait needed it

  // The answer for `id` among by_id, or null.
  const Json* find(const std::string& id) const;
  // Fills `position` from by_id; called once the answers are in.
  void index();

 private:
  std::unordered_map<std::string, std::size_t> position_;  // sourceServerID -> first place in by_id
};

class SourceServerReads {
 public:
  using Clock = std::chrono::steady_clock;
  using Read = SharedRead<SourceServerRead>::Snapshot;
  // One request's worth of ids (at most MAX_IDS_PER_REQUEST), answered.
  using ReadIds = std::function<std::vector<Json>(const std::vector<std::string>& ids)>;
  // The account's source servers that are not archived.
  using ListServers = std::function<std::vector<Json>()>;

  // DescribeSourceServers takes at most this many ids in its filter.
  static constexpr std::size_t MAX_IDS_PER_REQUEST = 200;

  SourceServerReads(double max_age_s, ReadIds read_ids, ListServers list_servers);

  // Counts a wait in while it lives: by its server's id, or (empty id) as a
  // wait that needs the listing. resolve() moves an id-less watch to an id.
  class Watch {
   public:
    Watch(SourceServerReads& reads, std::string id);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    void resolve(const std::string& id);
    const std::string& id() const { return id_; }
    Clock::time_point since() const { return since_; }

   private:
    SourceServerReads& reads_;
    std::string id_;
    Clock::time_point since_;
  };

  // A read taken after `seen` that asked for the id `watch` watches; `seen`
  // becomes the shared read's time. When the shared read at hand was begun
  // before the watch, the ids it lacks are read together in one catch-up read,
  // so waits that set out together share it too.
  std::shared_ptr<const SourceServerRead> with_id(const Watch& watch, Clock::time_point& seen);
  // A read taken after `seen` that holds the listing; the caller watches
  // without an id. `seen` becomes its time.
  std::shared_ptr<const SourceServerRead> with_listing(Clock::time_point& seen);

  // The newest listing taken, however old, and when it was taken; null before
  // the first. A server's id never changes, so a name matched in an old listing
  // still names the same source server.
  struct Listing {
    std::shared_ptr<const std::vector<Json>> items;
    std::shared_ptr<const SourceServerIndex> index;  // of `items`
    Clock::time_point taken_at;
  };
  Listing last_listing() const;

  void clear();

 private:
  SourceServerRead fetch();
  // The watched ids the newest shared read did not ask for.
  SourceServerRead fetch_missing();
  // `ids` in as few requests as the filter allows, side by side: the first on
  // the caller's thread, the others on kept helper threads.
  std::vector<Json> read_all(const std::vector<std::string>& ids);
  void watch(const std::string& id);
  void unwatch(const std::string& id);

  ReadIds read_ids_;
  ListServers list_servers_;
  SharedRead<SourceServerRead> shared_;
  SharedRead<SourceServerRead> catch_up_;
  Clock::duration catch_up_beat_;
  // Requests of one read beyond the first, each on a kept thread (and so on its kept connection).
  WorkerPool helpers_;

  mutable Mutex mutex_;
  std::map<std::string, int> watched_ GUARDED_BY(mutex_);  // id -> waits on it
  int without_id_ GUARDED_BY(mutex_) = 0;
  Listing last_listing_ GUARDED_BY(mutex_);
};

}  // namespace varnmoor
