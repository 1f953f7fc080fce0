#include "real_aws/source_server_reads.h"

#include <algorithm>
#include <exception>
#include <future>
#include <thread>

namespace varnmoor {

namespace {

constexpr int HELPER_THREADS = 4;
// Catch-up reads per poll interval at most: a wait that sets out between
// shared reads waits at most this fraction of the interval for its first look.
constexpr int CATCH_UP_BEATS_PER_POLL = 10;

// Runs every task, the first on this thread and the others on `helpers`, and
// waits for all; the first failure (in task order) is rethrown once all ended.
void run_side_by_side(std::vector<std::function<void()>>& tasks, WorkerPool& helpers) {
  std::vector<std::future<void>> others;
  for (std::size_t i = 1; i < tasks.size(); ++i) {
    auto done = std::make_shared<std::promise<void>>();
    others.push_back(done->get_future());
    helpers.submit([task = &tasks[i], done] {
      try {
        (*task)();
        done->set_value();
      } catch (...) {
        done->set_exception(std::current_exception());
      }
    });
  }
  std::exception_ptr failure;
  try {
    if (!tasks.empty()) tasks.front()();
  } catch (...) {
    failure = std::current_exception();
  }
  for (auto& other : others) {
    try {
      other.get();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// The first multiple of `beat` since the clock's epoch at or after `now`.
SourceServerReads::Clock::time_point next_beat(SourceServerReads::Clock::time_point now,
                                               SourceServerReads::Clock::duration beat) {
  const auto since_epoch = now.time_since_epoch();
  return SourceServerReads::Clock::time_point(((since_epoch + beat - SourceServerReads::Clock::duration(1)) / beat) *
                                              beat);
}

}  // namespace

const Json* SourceServerRead::find(const std::string& id) const {
  const auto found = position_.find(id);
  return found == position_.end() ? nullptr : &by_id[found->second];
}

void SourceServerRead::index() {
  position_.clear();
  for (std::size_t i = 0; i < by_id.size(); ++i) {
    const Json& item = by_id[i];
    if (!item.is_object()) continue;
    const auto id = item.find("sourceServerID");
    if (id != item.end() && id->is_string()) position_.emplace(id->get<std::string>(), i);
  }
}

SourceServerReads::SourceServerReads(double max_age_s, ReadIds read_ids, ListServers list_servers)
    : read_ids_(std::move(read_ids)),
      list_servers_(std::move(list_servers)),
      shared_(max_age_s),
      catch_up_(max_age_s),
      catch_up_beat_(std::max(Clock::duration(1), std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(max_age_s) /
                                                      CATCH_UP_BEATS_PER_POLL))),
      helpers_(HELPER_THREADS, "mgn-reads") {}

SourceServerReads::Watch::Watch(SourceServerReads& reads, std::string id) : reads_(reads), id_(std::move(id)) {
  reads_.watch(id_);
  since_ = Clock::now();
}

SourceServerReads::Watch::~Watch() { reads_.unwatch(id_); }

void SourceServerReads::Watch::resolve(const std::string& id) {
  if (id == id_) return;
  reads_.watch(id);
  reads_.unwatch(id_);
  id_ = id;
  since_ = Clock::now();
}

void SourceServerReads::watch(const std::string& id) {
  MutexLock lock(mutex_);
  if (id.empty()) {
    ++without_id_;
  } else {
    ++watched_[id];
  }
}

void SourceServerReads::unwatch(const std::string& id) {
  MutexLock lock(mutex_);
  if (id.empty()) {
    --without_id_;
  } else if (const auto found = watched_.find(id); found != watched_.end() && --found->second <= 0) {
    watched_.erase(found);
  }
}

std::vector<Json> SourceServerReads::read_all(const std::vector<std::string>& ids) {
  const std::size_t groups = (ids.size() + MAX_IDS_PER_REQUEST - 1) / MAX_IDS_PER_REQUEST;
  std::vector<std::vector<Json>> answers(groups);
  std::vector<std::function<void()>> requests;
  for (std::size_t g = 0; g < groups; ++g) {
    requests.emplace_back([&, g] {
      const auto first = ids.begin() + static_cast<std::ptrdiff_t>(g * MAX_IDS_PER_REQUEST);
      const auto last = g + 1 == groups ? ids.end() : first + static_cast<std::ptrdiff_t>(MAX_IDS_PER_REQUEST);
      answers[g] = read_ids_(std::vector<std::string>(first, last));
    });
  }
  run_side_by_side(requests, helpers_);
  std::vector<Json> items;
  for (auto& answer : answers) {
    for (Json& item : answer) items.push_back(std::move(item));
  }
  return items;
}

SourceServerRead SourceServerReads::fetch() {
  std::vector<std::string> ids;
  bool list = false;
  {
    MutexLock lock(mutex_);
    ids.reserve(watched_.size());
    for (const auto& [id, waits] : watched_) ids.push_back(id);
    list = without_id_ > 0;
  }
  const Clock::time_point started = Clock::now();
  SourceServerRead read;
  read.by_id = read_all(ids);
  // After the reads by id, on this thread: a helper thread for it would be
  // one more connection to keep for a listing that is rarely needed.
  std::vector<Json> listing = list ? list_servers_() : std::vector<Json>();
  read.asked.insert(ids.begin(), ids.end());
  read.index();
  if (list) {
    read.listing = std::make_shared<const std::vector<Json>>(std::move(listing));
    auto index = std::make_shared<const SourceServerIndex>(*read.listing);
    MutexLock lock(mutex_);
    if (started > last_listing_.taken_at || !last_listing_.items) {
      last_listing_ = Listing{read.listing, std::move(index), started};
    }
  }
  return read;
}

SourceServerRead SourceServerReads::fetch_missing() {
  const Read shared = shared_.latest();
  std::vector<std::string> ids;
  {
    MutexLock lock(mutex_);
    for (const auto& [id, waits] : watched_) {
      if (!shared.items || shared.items->asked.count(id) == 0) ids.push_back(id);
    }
  }
  SourceServerRead read;
  read.by_id = read_all(ids);
  read.asked.insert(ids.begin(), ids.end());
  read.index();
  return read;
}

std::shared_ptr<const SourceServerRead> SourceServerReads::with_id(const Watch& watch, Clock::time_point& seen) {
  const auto fetch_all = [this] { return fetch(); };
  const auto fetch_lacking = [this] { return fetch_missing(); };
  for (;;) {
    const Read shared = shared_.get(fetch_all, seen);
    seen = shared.taken_at;
    if (shared.items->asked.count(watch.id()) != 0) return shared.items;
    // Begun after the watch, a catch-up read asks for every id the shared one
    // lacks, this one included unless a newer shared read has it by then.
    // Catch-ups start on a fixed beat, so waits setting out one after another
    // share one rather than each starting its own.
    std::this_thread::sleep_until(next_beat(Clock::now(), catch_up_beat_));
    const Read caught_up = catch_up_.get(fetch_lacking, watch.since());
    if (caught_up.items->asked.count(watch.id()) != 0) return caught_up.items;
  }
}

std::shared_ptr<const SourceServerRead> SourceServerReads::with_listing(Clock::time_point& seen) {
  const auto fetch_all = [this] { return fetch(); };
  // A read without the listing was begun before the caller's watch: the next
  // one, started after it, lists.
  for (;;) {
    const Read shared = shared_.get(fetch_all, seen);
    seen = shared.taken_at;
    if (shared.items->listing) return shared.items;
  }
}

SourceServerReads::Listing SourceServerReads::last_listing() const {
  MutexLock lock(mutex_);
  return last_listing_;
}

void SourceServerReads::clear() {
  shared_.clear();
  catch_up_.clear();
  MutexLock lock(mutex_);
  last_listing_ = Listing{};
}

}  // namespace varnmoor
