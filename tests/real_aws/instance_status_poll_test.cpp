// The shared status read: every watched instance, by id, in requests of at
// most 100 ids, one read for all the waits of an interval.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "real_aws/instance_status_poll.h"

namespace varnmoor {
namespace {

// The state is fixed at "running", so items differ only in their id and two check results.
Json status_item(const std::string& id, const std::string& system, const std::string& instance) {
  return {{"InstanceId", id},
          {"InstanceState", {{"Name", "running"}}},
          {"SystemStatus", {{"Status", system}}},
          {"InstanceStatus", {{"Status", instance}}}};
}

TEST(InstanceStatusPoll, ReadsEveryWatchedInstanceInRequestsOfAtMostOneHundredIds) {
  struct Case {
    std::size_t watched;
    std::vector<std::size_t> request_sizes;
  };
  // The sizes straddle the limit: 100 ids fill one request, 101 spill a single id into a second,
  // and 250 split into 100, 100 and 50.
  for (const Case& c : {Case{2, {2}}, Case{100, {100}}, Case{101, {100, 1}}, Case{250, {100, 100, 50}}}) {
    SCOPED_TRACE(c.watched);
    InstanceStatusPoll poll(60);
    // Declared after the poll, the watches are destroyed before it; holding them here keeps their
    // ids registered through the reads below.
    std::vector<std::unique_ptr<InstanceStatusPoll::Watch>> watches;
    for (std::size_t i = 0; i < c.watched; ++i) {
      watches.push_back(std::make_unique<InstanceStatusPoll::Watch>(poll, "i-" + std::to_string(i)));
    }
    // A second wait on one instance asks for it once.
    const InstanceStatusPoll::Watch again(poll, "i-0");
    std::vector<std::size_t> sizes;
    const InstanceStatusPoll::Request request = [&](const std::vector<std::string>& ids) {
      sizes.push_back(ids.size());
      std::vector<Json> items;
      // Only i-0 is impaired, so a status matched to the wrong id would show.
      for (const auto& id : ids) items.push_back(status_item(id, "ok", id == "i-0" ? "impaired" : "ok"));
      return items;
    };
    const auto read = poll.get(request, InstanceStatusPoll::Clock::time_point::min());
    EXPECT_EQ(sizes, c.request_sizes);
    EXPECT_EQ(InstanceStatusPoll::status_of(read, "i-0").instance_status, "impaired");
    // The last id sits in the last request (i-100 alone for 101), so this shows that later answers
    // are merged in.
    EXPECT_TRUE(InstanceStatusPoll::status_of(read, "i-" + std::to_string(c.watched - 1)).passed());
    EXPECT_EQ(InstanceStatusPoll::status_of(read, "i-unknown"), InstanceStatus{.instance_id = "i-unknown"});
    // Every wait of the interval takes the same read.
    for (std::size_t i = 0; i < 5; ++i) poll.get(request, InstanceStatusPoll::Clock::time_point::min());
    // One entry is added per request, so 250 ids must still give 3 after five more calls.
    EXPECT_EQ(sizes.size(), c.request_sizes.size());
  }
}

TEST(InstanceStatusPoll, AnInstanceNoLongerWaitedOnIsNotAskedFor) {
  InstanceStatusPoll poll(0);  // every call reads afresh
  std::vector<std::vector<std::string>> asked;
  const InstanceStatusPoll::Request request = [&](const std::vector<std::string>& ids) {
    asked.push_back(ids);
    return std::vector<Json>{};
  };
  const InstanceStatusPoll::Watch kept(poll, "i-kept");
  {
    // The watch ends with this block, dropping its id before the second read.
    const InstanceStatusPoll::Watch gone(poll, "i-gone");
    poll.get(request, InstanceStatusPoll::Clock::time_point::min());
  }
  poll.get(request, InstanceStatusPoll::Clock::now());
  // Stops here on a wrong count, since the next lines index both entries.
  ASSERT_EQ(asked.size(), 2u);
  // The ids arrive sorted, not in the order they were watched.
  EXPECT_EQ(asked[0], (std::vector<std::string>{"i-gone", "i-kept"}));
  EXPECT_EQ(asked[1], (std::vector<std::string>{"i-kept"}));
}

}  // namespace
}  // namespace varnmoor
