// The source-server listing shared by concurrent waits, with fake fetches.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "provider/aws_error.h"
#include "real_aws/source_server_listing.h"

namespace varnmoor {
namespace {

constexpr double AN_HOUR = 3600.0;

// A fetch that counts its calls and answers a listing naming the call number.
struct CountingFetch {
  std::atomic<int> calls{0};
  SourceServerListing::Fetch fetch() {
    return [this] {
      const int call = ++calls;
      return std::vector<Json>{{{"sourceServerID", "s-" + std::to_string(call)}}};
    };
  }
};

// Lets `count` threads announce themselves; a fetch can hold until all have.
class Gate {
 public:
  explicit Gate(int count) : count_(count) {}
  void arrive() {
    std::lock_guard lock(mutex_);
    ++arrived_;
    all_.notify_all();
  }
  void wait_for_all() {
    std::unique_lock lock(mutex_);
    all_.wait(lock, [&] { return arrived_ >= count_; });
  }

 private:
  const int count_;
  int arrived_ = 0;
  std::mutex mutex_;
  std::condition_variable all_;
};

TEST(SourceServerListing, ConcurrentCallersShareOneFetch) {
  constexpr int CALLERS = 24;
  SourceServerListing listing(AN_HOUR);
  Gate gate(CALLERS);
  std::atomic<int> fetches{0};
  // The fetch holds until every caller has set out, so most of them arrive while it runs.
  const SourceServerListing::Fetch fetch = [&] {
    ++fetches;
    gate.wait_for_all();
    return std::vector<Json>{{{"sourceServerID", "s-1"}}, {{"sourceServerID", "s-2"}}};
  };
  std::vector<SourceServerListing::Snapshot> seen(CALLERS);
  std::vector<std::thread> callers;
  for (int i = 0; i < CALLERS; ++i) {
    callers.emplace_back([&, i] {
      gate.arrive();
      seen[i] = listing.get(fetch);
    });
  }
  for (auto& caller : callers) caller.join();

  EXPECT_EQ(fetches.load(), 1);
  for (const auto& snapshot : seen) {
    ASSERT_TRUE(snapshot.items);
    EXPECT_EQ(snapshot.items, seen.front().items);  // the very same listing, not a copy per caller
    EXPECT_EQ(snapshot.taken_at, seen.front().taken_at);
    EXPECT_EQ(snapshot.items->size(), 2u);
  }
}

TEST(SourceServerListing, AWaitGetsAListingTakenSinceItsPreviousOne) {
  SourceServerListing listing(AN_HOUR);
  CountingFetch counter;
  const auto fetch = counter.fetch();

  const auto first = listing.get(fetch);
  EXPECT_EQ(listing.get(fetch).items, first.items) << "a caller with no listing yet takes the cached one";
  EXPECT_EQ(counter.calls.load(), 1);

  const auto second = listing.get(fetch, first.taken_at);
  EXPECT_EQ(counter.calls.load(), 2) << "the cached listing is the caller's previous one";
  EXPECT_GT(second.taken_at, first.taken_at);
  EXPECT_EQ(second.items->front()["sourceServerID"], "s-2");

  // Another wait that last saw the first listing takes the second without a fetch.
  EXPECT_EQ(listing.get(fetch, first.taken_at).items, second.items);
  EXPECT_EQ(counter.calls.load(), 2);
}

TEST(SourceServerListing, AListingOlderThanItsMaximumAgeOrClearedIsFetchedAgain) {
  SourceServerListing expiring(0.0);  // every listing is already too old once taken
  CountingFetch expiring_counter;
  expiring.get(expiring_counter.fetch());
  expiring.get(expiring_counter.fetch());
  EXPECT_EQ(expiring_counter.calls.load(), 2);

  SourceServerListing cleared(AN_HOUR);
  CountingFetch cleared_counter;
  cleared.get(cleared_counter.fetch());
  cleared.clear();
  EXPECT_EQ(cleared.get(cleared_counter.fetch()).items->front()["sourceServerID"], "s-2");
  EXPECT_EQ(cleared_counter.calls.load(), 2);
}

TEST(SourceServerListing, AFailedFetchFailsItsCallerAndIsNotKept) {
  SourceServerListing listing(AN_HOUR);
  const SourceServerListing::Fetch failing = [] () -> std::vector<Json> {
    throw AWSError("DescribeSourceServers failed: denied", "AccessDeniedException");
  };
  try {
    listing.get(failing);
    FAIL() << "no failure";
  } catch (const AWSError& error) {
    EXPECT_STREQ(error.what(), "DescribeSourceServers failed: denied");
    EXPECT_EQ(error.code(), "AccessDeniedException");
  }
  CountingFetch counter;
  EXPECT_EQ(listing.get(counter.fetch()).items->size(), 1u);
  EXPECT_EQ(counter.calls.load(), 1) << "the next call fetches again";
}

TEST(SourceServerListing, CallersWaitingOnAFailedFetchShareItsFailure) {
  constexpr int CALLERS = 16;
  SourceServerListing listing(AN_HOUR);
  Gate gate(CALLERS);
  Gate first_failed(1);
  std::atomic<int> fetches{0};
  // The first fetch holds until every caller has set out, then fails; later
  // ones succeed once it has failed, so a fetch beside it would hold too.
  const SourceServerListing::Fetch fetch = [&]() -> std::vector<Json> {
    if (++fetches == 1) {
      gate.wait_for_all();
      first_failed.arrive();
      throw AWSError("DescribeSourceServers failed: throttled", "ThrottlingException");
    }
    first_failed.wait_for_all();
    return {{{"sourceServerID", "s-1"}}};
  };
  std::atomic<int> failed{0};
  std::atomic<int> listed{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < CALLERS; ++i) {
    callers.emplace_back([&] {
      gate.arrive();
      try {
        listing.get(fetch);
        ++listed;
      } catch (const AWSError& error) {
        EXPECT_EQ(error.code(), "ThrottlingException");
        EXPECT_STREQ(error.what(), "DescribeSourceServers failed: throttled");
        ++failed;
      }
    });
  }
  for (auto& caller : callers) caller.join();

  // Callers that joined the failed fetch fail with it; one arriving after it
  // starts one new fetch, which every later caller shares.
  EXPECT_GE(failed.load(), 1);
  EXPECT_EQ(failed.load() + listed.load(), CALLERS);
  EXPECT_EQ(fetches.load(), listed.load() > 0 ? 2 : 1);
  EXPECT_EQ(listing.get(fetch).items->size(), 1u);
  EXPECT_EQ(fetches.load(), 2);
}

}  // namespace
}  // namespace varnmoor
