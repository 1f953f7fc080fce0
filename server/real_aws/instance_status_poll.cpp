/*
 * Batches the status reads of all waiting instances. A Watch keeps its id counted in watched_,
 * get() hands a read of those ids to the shared reader, and status_of picks one instance out of
 * the resulting snapshot. The mutex guards the counts and is not held while requests run.
 */
#include "real_aws/instance_status_poll.h"

#include <algorithm>

#include "real_aws/answer_fields.h"
#include "util/peer_text.h"

namespace varnmoor {

namespace {

constexpr std::size_t STATUS_TEXT_LIMIT = 64;

InstanceStatus status_in(const Json& item) {
  // Peer texts that reach the run's errors and log: a status is one short word.
  return {.instance_id = answer::text(item, "InstanceId"),
          .state = quote_peer_text(answer::text(answer::field(item, "InstanceState"), "Name"), STATUS_TEXT_LIMIT),
          .system_status =
              quote_peer_text(answer::text(answer::field(item, "SystemStatus"), "Status"), STATUS_TEXT_LIMIT),
          .instance_status =
              quote_peer_text(answer::text(answer::field(item, "InstanceStatus"), "Status"), STATUS_TEXT_LIMIT)};
}

}  // namespace

InstanceStatusPoll::Watch::Watch(InstanceStatusPoll& poll, std::string instance_id)
    : poll_(poll), instance_id_(std::move(instance_id)) {
  MutexLock lock(poll_.mutex_);
  // Uses the member, since the parameter has been moved from. Two waits on one instance count to
  // 2, and the id stays watched until both have ended. The poll must outlive its watches, which
  // hold a reference to it.
  ++poll_.watched_[instance_id_];
}

InstanceStatusPoll::Watch::~Watch() {
  MutexLock lock(poll_.mutex_);
  const auto found = poll_.watched_.find(instance_id_);
  if (found != poll_.watched_.end() && --found->second <= 0) poll_.watched_.erase(found);
}

// Returns a copy so that the lock is released before any request starts.
std::vector<std::string> InstanceStatusPoll::watched() const {
  MutexLock lock(mutex_);
  std::vector<std::string> ids;
  ids.reserve(watched_.size());
  for (const auto& [id, waits] : watched_) ids.push_back(id);
  return ids;
}

InstanceStatusPoll::Snapshot InstanceStatusPoll::get(const Request& request, Clock::time_point seen_before) {
  const auto read_all = [this, &request] {
    const std::vector<std::string> ids = watched();
    StatusById statuses;
    // With 250 ids this sends 100, 100 and 50; with none it sends nothing and returns an empty
    // map.
    for (std::size_t first = 0; first < ids.size(); first += MAX_IDS_PER_REQUEST) {
      const std::size_t last = std::min(ids.size(), first + MAX_IDS_PER_REQUEST);
      for (const Json& item : request({ids.begin() + first, ids.begin() + last})) {
        InstanceStatus status = status_in(item);
        // Copied first, because `status` is moved in the same call that needs the key.
        const std::string id = status.instance_id;
        statuses.try_emplace(id, std::move(status));  // the first answer for an id, as a walk would find
      }
    }
    return statuses;
  };
  return reads_.get(read_all, seen_before);
}

InstanceStatus InstanceStatusPoll::status_of(const Snapshot& snapshot, const std::string& instance_id) {
  // A snapshot may hold no items; that reads like an unanswered id.
  if (snapshot.items) {
    if (const auto found = snapshot.items->find(instance_id); found != snapshot.items->end()) return found->second;
  }
  return InstanceStatus{.instance_id = instance_id};
}

}  // namespace varnmoor
