// One read of instance statuses shared by every status-check wait of a backend.
//
// Each wait of a run's launched instances needs its instance's status every
// poll interval. The waits register their instances here, and one read per
// interval asks DescribeInstanceStatus for all of them, by id, in as few
// requests as the API's limit of ids per request allows; so the requests per
// interval stay those of the registered instances over that limit, never one
// per instance. The read itself is single-flight and never older than the
// poll interval, as the shared MGN source-server listing is (it reuses that
// mechanism); an instance registered after a read began is in the next one.
//
// Threads: any thread may register, unregister and call get(); the requests
// run on the caller that started the read.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "provider/instance_checks.h"
#include "real_aws/source_server_listing.h"
#include "util/json.h"
#include "util/thread_annotations.h"

namespace varnmoor {

class InstanceStatusPoll {
 public:
  // The most instance ids DescribeInstanceStatus takes in one request.
  static constexpr std::size_t MAX_IDS_PER_REQUEST = 100;

  // Each instance the read answered for, by id: parsed once per read, not by every wait.
  using StatusById = std::unordered_map<std::string, InstanceStatus>;
  using Clock = SharedRead<StatusById>::Clock;
  using Snapshot = SharedRead<StatusById>::Snapshot;
  // One request for at most MAX_IDS_PER_REQUEST ids; answers their statuses.
  using Request = std::function<std::vector<Json>(const std::vector<std::string>& ids)>;

  explicit InstanceStatusPoll(double max_age_s) : reads_(max_age_s) {}

  // Keeps `instance_id` in every read while it lives.
  class Watch {
   public:
    Watch(InstanceStatusPoll& poll, std::string instance_id);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    InstanceStatusPoll& poll_;
    std::string instance_id_;
  };

  // Statuses of the watched instances from a read that started after
  // `seen_before` and at most the poll interval ago; reads them when there is
  // none. A failed read fails every caller that waited for it.
  Snapshot get(const Request& request, Clock::time_point seen_before);

  // The status of `instance_id` in a snapshot; only the id when it is not there.
  static InstanceStatus status_of(const Snapshot& snapshot, const std::string& instance_id);

 private:
  std::vector<std::string> watched() const;

  mutable Mutex mutex_;
  std::map<std::string, int> watched_ GUARDED_BY(mutex_);  // instance id -> waits on it
  SharedRead<StatusById> reads_;
};

}  // namespace varnmoor
