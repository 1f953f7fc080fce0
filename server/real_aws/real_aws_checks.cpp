// The status checks of launched instances: waits share one batched
// DescribeInstanceStatus read per poll interval (instance_status_poll.h).
#include <fmt/format.h>

#include "real_aws/answer_fields.h"
#include "real_aws/real_aws.h"

namespace varnmoor {

namespace {

// A read of one batch follows at most this many pages: one is the rule for a
// read by id, and a peer that keeps answering more is not followed for ever.
constexpr int MAX_STATUS_PAGES = 10;

std::string status_label(const InstanceStatus& status) {
  if (status.system_status.empty() && status.instance_status.empty()) {
    return "status checks: waiting for the instance to report";
  }
  return fmt::format("status checks {}/2 (system {}, instance {})", status.checks_passed(),
                     answer::quoted(status.system_status), answer::quoted(status.instance_status));
}

}  // namespace

InstanceStatus RealAWS::wait_for_status_checks(const std::string& instance_id, const ProgressCallback& on_progress,
                                               double timeout) {
  const InstanceStatusPoll::Watch watch(status_poll_, instance_id);
  const InstanceStatusPoll::Request request = [this](const std::vector<std::string>& ids) {
    std::vector<Json> statuses;
    Json args = {{"InstanceIds", ids}, {"IncludeAllInstances", true}};
    for (int page = 0; page < MAX_STATUS_PAGES; ++page) {
      const Json answer =
          wrapped("DescribeInstanceStatus failed: ", [&] { return ec2()->describe_instance_status(args); });
      for (const Json& item : answer::items(answer, "InstanceStatuses")) statuses.push_back(item);
      const std::string next = answer::text(answer, "NextToken");
      if (next.empty()) break;
      args["NextToken"] = next;
    }
    return statuses;
  };
  InstanceStatus last{.instance_id = instance_id};
  auto seen = InstanceStatusPoll::Clock::time_point::min();
  try {
    poll(
        [&]() -> PollState {
          const InstanceStatusPoll::Snapshot read = status_poll_.get(request, seen);
          seen = read.taken_at;
          const InstanceStatus status = InstanceStatusPoll::status_of(read, instance_id);
          // A read that began before this wait registered does not name the instance yet.
          if (!status.state.empty()) last = status;
          return {last.passed(), 50.0 * last.checks_passed(), status_label(last)};
        },
        timeout, on_progress, "status checks of " + instance_id);
  } catch (const AWSError& failure) {
    if (failure.code() != "Timeout") throw;
  }
  return last;
}

}  // namespace varnmoor
