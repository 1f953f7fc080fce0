// The live backend's session: construction, the client seam, error codes,
// stopping and the polling loop every wait is built on.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "real_aws/real_aws.h"
#include "stdlib_aws/std_ec2.h"
#include "support/loopback_endpoint.h"

namespace varnmoor {
namespace {

using Seconds = std::chrono::duration<double>;

// The default interval is the smallest the backend accepts, which keeps tests that really sleep
// short. The object is returned as a temporary, so it is built directly in the caller's variable
// without a copy or move.
RealAWS backend(double poll_interval = 1.0, std::optional<std::string> endpoint_url = std::nullopt) {
  RealAWSOptions options;
  options.poll_interval = poll_interval;
  options.transport.endpoint_url = std::move(endpoint_url);
  return RealAWS(testing::LoopbackEndpoint::credentials(), options);
}

// What a poll function and its progress callback saw.
struct Recorder {
  // The callback does not touch this count. Each test's poll function raises it itself, so calls
  // and progress reports can be checked separately.
  int calls = 0;
  std::vector<std::pair<std::string, double>> progress;
  // The returned function holds a pointer to this recorder, so the recorder must stay in place and
  // outlive the poll call that uses it.
  ProgressCallback callback() {
    return [this](const std::string& label, double percent) { progress.emplace_back(label, percent); };
  }
};

TEST(RealAWSSession, ConstructionSettings) {
  struct Case {
    std::string name;
    double poll_interval;
    std::optional<std::string> endpoint_url;
    bool force_option;
    double expected_interval;
    bool expected_force;
  };
  // Intervals under one second are raised to 1.0, while 2.5 is kept as it is. NaN needs its own
  // row because it compares false with every number, so a plain "less than 1.0" test would let it
  // through.
  const Case cases[] = {
      {"defaults", RealAWSOptions{}.poll_interval, std::nullopt, false, 5.0, false},
      {"short interval raised to the minimum", 0.2, std::nullopt, false, 1.0, false},
      {"not a number raised to the minimum", std::nan(""), std::nullopt, false, 1.0, false},
      {"endpoint URL forces the built-in transport", 2.5, "http://127.0.0.1:9", false, 2.5, true},
      {"empty endpoint URL forces nothing", 1.0, "", false, 1.0, false},
      {"forced by the option", 1.0, std::nullopt, true, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RealAWSOptions options;
    options.poll_interval = c.poll_interval;
    options.force_stdlib = c.force_option;
    options.transport.endpoint_url = c.endpoint_url;
    const RealAWS aws(testing::LoopbackEndpoint::credentials(), options);
    EXPECT_EQ(aws.poll_interval(), c.expected_interval);
    EXPECT_EQ(aws.force_stdlib(), c.expected_force);
    EXPECT_FALSE(aws.using_sdk());
    // The URL is handed back as it was given, and an unset one stays unset.
    EXPECT_EQ(aws.endpoint_url(), c.endpoint_url);
  }
}

TEST(RealAWSSession, IdentityAndRegion) {
  Credentials credentials = testing::LoopbackEndpoint::credentials();
  credentials.region = "";
  const RealAWS no_region(credentials);
  EXPECT_EQ(no_region.region(), "us-east-1");
  EXPECT_EQ(no_region.label(), "Live AWS");
  EXPECT_FALSE(no_region.is_simulated());
  // Only construction has happened at this point, so there are no template ids yet.
  EXPECT_TRUE(no_region.replication_template_id().empty());
  EXPECT_TRUE(no_region.launch_template_id().empty());
  credentials.region = "eu-central-1";
  EXPECT_EQ(RealAWS(credentials).region(), "eu-central-1");
}

// Clients are cached by service and region together, and leaving the region out means the
// session's own. Nothing has to listen on the port, because the test only inspects the clients and
// sends no request.
TEST(RealAWSSession, ClientsAreBuiltOncePerServiceAndRegionAndGoToTheEndpointURL) {
  RealAWS aws = backend(1.0, "http://127.0.0.1:4567");
  for (const std::string service : {"sts", "ec2", "mgn", "s3"}) {
    SCOPED_TRACE(service);
    const auto first = aws.client(service);
    EXPECT_EQ(first->service(), service);
    EXPECT_EQ(first->endpoint().scheme(), "http");
    EXPECT_EQ(first->endpoint().host(), "127.0.0.1:4567");
    // These comparisons are between the returned handles, so they tell whether it is the same
    // client, not merely one with equal settings.
    EXPECT_EQ(aws.client(service), first);               // cached
    EXPECT_EQ(aws.client(service, "us-east-1"), first);  // the same key spelled out
    EXPECT_NE(aws.client(service, "eu-west-1"), first);  // another key
  }
  // A service the backend does not know is refused with an exception instead of getting a client
  // with a guessed host.
  EXPECT_THROW(aws.client("iam"), std::out_of_range);
  EXPECT_NE(aws.client("ec2"), aws.client("sts"));

  // close() forgets the clients: the next use builds a new one.
  const auto before = aws.client("ec2");
  // Closing empties the cache but does not block client(), which still builds clients afterwards.
  // Polling is different: after close() it throws, as the stop test below checks.
  aws.close();
  EXPECT_NE(aws.client("ec2"), before);
}

TEST(RealAWSSession, WithoutEndpointURLClientsGoToThePublicRegionalHosts) {
  Credentials credentials = testing::LoopbackEndpoint::credentials();
  credentials.region = "eu-west-1";
  RealAWS aws(credentials);
  // The host is made of the service, the region and the public AWS domain. Only the built client
  // is looked at, so the test needs no network.
  EXPECT_EQ(aws.client("ec2")->endpoint().host(), "ec2.eu-west-1.amazonaws.com");
  EXPECT_EQ(aws.client("ec2")->endpoint().scheme(), "https");
}

// An AWSError gives its own code, or its type name when it was made without one. Other standard
// exceptions give their type name without the namespace, so a runtime_error is reported as
// "runtime_error".
TEST(RealAWSSession, ErrorCodeOfAFailure) {
  struct Case {
    std::string name;
    // Stored as a function so that each failure is really thrown and then caught by its base
    // class, which leaves err_code to find the actual type behind the reference.
    std::function<void()> raise;
    std::string code;
  };
  const Case cases[] = {
      {"service code", [] { throw AWSError("denied", "UnauthorizedOperation"); }, "UnauthorizedOperation"},
      {"own code", [] { throw AWSError(CANCELLED_MESSAGE, CODE_CANCELLED); }, "Cancelled"},
      {"AWSError without a code", [] { throw AWSError("no code"); }, "AWSError"},
      {"runtime_error", [] { throw std::runtime_error("boom"); }, "runtime_error"},
      {"out_of_range", [] { throw std::out_of_range("far"); }, "out_of_range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      FAIL();
    } catch (const std::exception& failure) {
      EXPECT_EQ(RealAWS::err_code(failure), c.code);
    }
  }
}

TEST(RealAWSPoll, DoneAtOnceReportsOnceAndDoesNotSleep) {
  // With a 30 s interval any sleep would show in the elapsed time.
  RealAWS aws = backend(30.0);
  Recorder seen;
  const auto start = std::chrono::steady_clock::now();
  // The arguments are the poll function, the time-out in seconds, the progress callback and a name
  // for the operation. The state's own label is what gets reported here, not "thing".
  aws.poll(
      [&] {
        ++seen.calls;
        return PollState{true, 100.0, "done"};
      },
      60, seen.callback(), "thing");
  EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 30.0);
  EXPECT_EQ(seen.calls, 1);
  // The finished state is reported as well, so a progress display gets its 100 percent before poll
  // returns.
  EXPECT_EQ(seen.progress, (std::vector<std::pair<std::string, double>>{{"done", 100.0}}));
}

// The time-out is judged only after the function has run and its progress was reported. Even with
// no time left, an operation that is already done therefore gets one chance to say so.
TEST(RealAWSPoll, TimeOutOfZeroPollsExactlyOnce) {
  struct Case {
    std::string what;
    std::string message;
    std::string reported_label;  // an empty label is reported as `what`
  };
  // In the second row the operation's name serves twice: it ends the error message, and it is the
  // progress label because the state brings none.
  const Case cases[] = {
      {"", "timed out after 0s waiting for operation", ""},
      {"image import import-ami-1", "timed out after 0s waiting for image import import-ami-1",
       "image import import-ami-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RealAWS aws = backend(30.0);
    Recorder seen;
    try {
      aws.poll(
          [&] {
            ++seen.calls;
            return PollState{false, 12.5, ""};
          },
          0, seen.callback(), c.what);
      FAIL() << "no time-out";
    } catch (const AWSError& failure) {
      EXPECT_EQ(std::string(failure.what()), c.message);
      EXPECT_EQ(failure.code(), "Timeout");
    }
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.progress, (std::vector<std::pair<std::string, double>>{{c.reported_label, 12.5}}));
  }
}

TEST(RealAWSPoll, StopRequestCancelsBeforeTheNextCallAndResumeClearsIt) {
  RealAWS aws = backend();
  int calls = 0;
  const auto never_done = [&] {
    ++calls;
    return PollState{false, 0.0, "waiting"};
  };
  // The stop is requested while nothing is polling and still takes effect on the next poll, so a
  // request made between two waits is not lost.
  aws.request_stop();
  try {
    aws.poll(never_done, 60);
    FAIL() << "not cancelled";
  } catch (const AWSError& failure) {
    EXPECT_EQ(std::string(failure.what()), "operation cancelled by operator");
    EXPECT_EQ(failure.code(), "Cancelled");
  }
  // The stop is checked before the function is called, so a cancelled wait makes no further
  // request.
  EXPECT_EQ(calls, 0);

  aws.resume();
  aws.poll(
      [&] {
        ++calls;
        return PollState{true, 100.0, ""};
      },
      60);
  EXPECT_EQ(calls, 1);

  // A stop during a wait ends it at the start of the next pass, after one sleep.
  calls = 0;
  try {
    aws.poll(
        [&] {
          ++calls;
          // This stop arrives after the check of the current pass, so the pass runs to its end.
          // The next one throws before calling the function again, which leaves the count at 1.
          aws.request_stop();
          return PollState{false, 0.0, "waiting"};
        },
        60);
    FAIL() << "not cancelled";
  } catch (const AWSError& failure) {
    EXPECT_EQ(failure.code(), "Cancelled");
  }
  EXPECT_EQ(calls, 1);

  // close() stops as well.
  aws.resume();
  // The stop flag was cleared just above, so the cancellation can come only from close().
  aws.close();
  EXPECT_THROW(aws.poll(never_done, 60), AWSError);
}

// Poll neither wraps nor translates exceptions from the two functions it is given, so callers can
// rely on their type, text and code.
TEST(RealAWSPoll, FailuresOfThePollFunctionAndOfTheProgressCallbackPassUnchanged) {
  RealAWS aws = backend(30.0);
  const auto not_done = [] { return PollState{false, 5.0, "x"}; };
  try {
    // Throwing from the progress callback is a way to end a wait. Poll's own cancellation has the
    // same code but another text, so the message shows which of the two arrived.
    aws.poll(not_done, 60, [](const std::string&, double) { throw AWSError("cancelled by the engine", "Cancelled"); });
    FAIL();
  } catch (const AWSError& failure) {
    EXPECT_EQ(std::string(failure.what()), "cancelled by the engine");
    EXPECT_EQ(failure.code(), "Cancelled");
  }
  try {
    // The return type is written out because a lambda that only throws would be deduced to return
    // void, which cannot serve as a poll function.
    aws.poll([]() -> PollState { throw std::logic_error("answer unreadable"); }, 60);
    FAIL();
  } catch (const std::logic_error& failure) {
    EXPECT_EQ(std::string(failure.what()), "answer unreadable");
  }
}

}  // namespace
}  // namespace varnmoor
