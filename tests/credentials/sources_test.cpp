// The credential sources that run on this machine: the refreshing wrapper
// (when keys are fetched again, one fetch for every thread) and credential
// processes (no shell, bounded, what they say passed on to standard error and
// kept out of failures, ended with everything they started).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "credentials/credential_process.h"
#include "credentials/refreshing_provider.h"
#include "util/file_io.h"

namespace varnmoor::credentials {
namespace {

using Clock = std::chrono::system_clock;
using std::chrono::minutes;
using std::chrono::seconds;

// A clock the test moves by hand.
struct HandClock {
  std::atomic<Clock::rep> ticks{Clock::time_point(seconds(2000000000)).time_since_epoch().count()};
  Clock::time_point now() const { return Clock::time_point(Clock::duration(ticks.load())); }
  void advance(Clock::duration by) { ticks += by.count(); }
};

TEST(RefreshingProvider, RenewsAheadOfExpiryByTheLifetimeOfTheKeys) {
  struct Case {
    Clock::duration lifetime;
    Clock::duration renewed_after;  // keys are due this long after they were fetched
  };
  const Case cases[] = {
      {seconds(20), seconds(15)},   // a quarter of a short lifetime ahead
      {minutes(12), minutes(9)},
      {minutes(60), minutes(55)},   // five minutes ahead
      {minutes(20), minutes(15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<seconds>(c.lifetime).count());
    HandClock clock;
    int generation = 0;
    RefreshingProvider provider(
        [&] {
          ++generation;
          return AwsKeys{.access_key_id = "ASIA" + std::to_string(generation), .secret_access_key = "s",
                         .session_token = "t", .expiration = clock.now() + c.lifetime};
        },
        [&] { return clock.now(); });
    EXPECT_EQ(provider.keys().access_key_id, "ASIA1");
    clock.advance(c.renewed_after - seconds(1));
    EXPECT_EQ(provider.keys().access_key_id, "ASIA1") << "not yet due";
    clock.advance(seconds(1));
    EXPECT_EQ(provider.keys().access_key_id, "ASIA2");
    EXPECT_EQ(provider.fetches(), 2);
  }
}

TEST(RefreshingProvider, OneFetchForAllThreadsAndFailuresHandledAsTheyMatter) {
  HandClock clock;
  std::atomic<int> fetches{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> hold{false};
  std::atomic<bool> fail{false};
  RefreshingProvider provider(
      [&]() -> AwsKeys {
        const int n = ++fetches;
        if (hold) released.wait();
        if (fail) throw std::runtime_error("the source is gone");
        return AwsKeys{.access_key_id = "ASIA" + std::to_string(n), .secret_access_key = "s", .session_token = "t",
                       .expiration = clock.now() + seconds(20)};
      },
      [&] { return clock.now(); });
  ASSERT_EQ(provider.keys().access_key_id, "ASIA1");

  // Due but not expired: one thread fetches, the others go on with the current keys meanwhile.
  clock.advance(seconds(16));
  hold = true;
  auto renewing = std::async(std::launch::async, [&] { return provider.keys().access_key_id; });
  while (fetches.load() < 2) std::this_thread::yield();
  std::vector<std::future<std::string>> others;
  for (int i = 0; i < 8; ++i) others.push_back(std::async(std::launch::async, [&] { return provider.keys().access_key_id; }));
  for (auto& other : others) EXPECT_EQ(other.get(), "ASIA1");
  release.set_value();
  EXPECT_EQ(renewing.get(), "ASIA2");
  EXPECT_EQ(fetches.load(), 2);
  hold = false;

  // A failed fetch while the keys still hold: that caller is told, the keys stay in use.
  clock.advance(seconds(16));
  fail = true;
  EXPECT_EQ(provider.keys().access_key_id, "ASIA2") << "still valid for 4 s";
  clock.advance(seconds(5));
  EXPECT_THROW(provider.keys(), std::runtime_error) << "expired and nothing new";
  fail = false;
  EXPECT_EQ(provider.keys().access_key_id, "ASIA5");

  // AWS refused keys as expired: renewed once, however many requests were refused with them.
  const AwsKeys refused = provider.keys();
  EXPECT_TRUE(provider.renew_after_expired(refused));
  EXPECT_TRUE(provider.renew_after_expired(refused)) << "already renewed by the first";
  EXPECT_EQ(provider.keys().access_key_id, "ASIA6");
  EXPECT_EQ(fetches.load(), 6);
}

// Keys that have run out when they arrive (a helper's stale cache, a clock
// that is wrong): one fetch, whose failure every request waiting for it shares,
// instead of every request running the source once more.
TEST(RefreshingProvider, KeysThatArriveExpiredFailTheRequestsWaitingForThatOneFetch) {
  HandClock clock;
  constexpr int WAITING_REQUESTS = 8;
  std::atomic<int> clock_reads{0};
  std::atomic<int> fetches{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  RefreshingProvider provider(
      [&] {
        ++fetches;
        released.wait();
        return AwsKeys{.access_key_id = "ASIASTALE", .secret_access_key = "s", .session_token = "t",
                       .expiration = clock.now() - seconds(60)};
      },
      [&] {
        ++clock_reads;
        return clock.now();
      });
  std::vector<std::future<std::string>> requests;
  const auto request = [&] {
    try {
      return "keys " + provider.keys().access_key_id;
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
  };
  requests.push_back(std::async(std::launch::async, request));
  while (fetches.load() < 1) std::this_thread::yield();
  // Each request reads the clock once, under the provider's lock, before it
  // waits; the fetch cannot end before they wait, as it needs that lock.
  for (int i = 0; i < WAITING_REQUESTS; ++i) requests.push_back(std::async(std::launch::async, request));
  while (clock_reads.load() < 1 + WAITING_REQUESTS) std::this_thread::yield();
  release.set_value();
  for (auto& done : requests) {
    const std::string outcome = done.get();
    EXPECT_NE(outcome.find("Credentials were refreshed, but the refreshed credentials are still expired: the "
                           "credentials source gave keys that expired at 2033-05-18T03:32:20Z"),
              std::string::npos)
        << outcome;
  }
  EXPECT_EQ(fetches.load(), 1) << "one fetch for all the requests";
  EXPECT_THROW(provider.renew_after_expired(AwsKeys{}), std::runtime_error) << "a refusal fetches once, and fails";
  EXPECT_EQ(fetches.load(), 2);
}

std::string fixture_process() {
  return std::string("python3 ") + VARNMOOR_SOURCE_DIR + "/tests/fixtures/credentials/credential_process.py";
}

TEST(CredentialProcess, RunWithoutAShellAndFailuresSaySo) {
  const AwsKeys keys = run_credential_process(fixture_process() + " keys AKIDPROC secret/1 token 900", "proc");
  EXPECT_EQ(keys.access_key_id, "AKIDPROC");
  EXPECT_EQ(keys.session_token, "token");
  ASSERT_TRUE(keys.expiration.has_value());

  const AwsKeys words = run_credential_process(fixture_process() + " argv 'two words' $HOME ';' `id` \"a\\\"b\"", "proc");
  EXPECT_EQ(words.secret_access_key, "two%20words|%24HOME|%3B|%60id%60|a%22b") << "no shell saw the line";

  struct Failure {
    std::string command;
    const char* message;
  };
  const Failure failures[] = {
      {fixture_process() + " fail 3 'token expired: log in again'",
       "the credential_process of profile 'proc' (program python3) failed with exit status 3; what it wrote is on "
       "standard error"},
      {fixture_process() + " flood", "wrote more than 64 KiB and was stopped"},
      {fixture_process() + " version2", "without \"Version\": 1"},
      {"/nonexistent/credential-helper --x", "cannot start '/nonexistent/credential-helper'"},
      {"helper 'unclosed", "the credential_process of profile 'proc' cannot be read: the command line has an unclosed"},
      {"   ", "the credential_process of profile 'proc' is empty"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.command);
    try {
      run_credential_process(f.command, "proc", {.error_output = [](std::string_view) {}});
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(f.message), std::string::npos) << error.what();
    }
  }
}

// What a process writes on standard error may be a secret (a vault token, a
// one-time password it echoes): it is passed on to standard error, bounded,
// and never reaches the failure, whose message ends up in kept records.
TEST(CredentialProcess, ItsStandardErrorIsPassedOnAndKeptOutOfTheFailure) {
  struct Case {
    std::string command;
    std::string passed_on;  // all that reaches standard error
  };
  const Case cases[] = {
      {fixture_process() + " fail 3 'vault token s.V4ULTS3CRET expired'", "vault token s.V4ULTS3CRET expired\n"},
      {fixture_process() + " fail 7 " + std::string(MAX_FORWARDED_ERROR_BYTES + 1000, 'e'),
       std::string(MAX_FORWARDED_ERROR_BYTES, 'e') +
           "\n[the rest of what the credential_process of profile 'vault' wrote was dropped]\n"},
  };
  for (const Case& c : cases) {
    std::string passed;
    try {
      run_credential_process(c.command, "vault", {.error_output = [&](std::string_view text) { passed += text; }});
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("the credential_process of profile 'vault' (program python3) failed with exit status"),
                std::string::npos)
          << message;
      EXPECT_EQ(message.find("V4ULTS3CRET"), std::string::npos) << "nothing it said: " << message;
      EXPECT_EQ(message.find("eeee"), std::string::npos) << message;
      EXPECT_EQ(message.find("credential_process.py"), std::string::npos) << "no argument: " << message;
    }
    EXPECT_TRUE(passed == c.passed_on) << passed.size() << " bytes, ending: "
                                       << passed.substr(passed.size() - std::min<std::size_t>(passed.size(), 100));
  }
}

// A process that passes its deadline is ended with everything it started: its
// helper's own child must not live on. The deadline is measured on a clock that
// passes it only once the child is there, so no timing decides the outcome.
TEST(CredentialProcess, ATimedOutProcessEndsWithEveryProcessItStarted) {
  char folder_template[] = "/tmp/varnmoor-process-group-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::filesystem::path pid_file = std::filesystem::path(folder_template) / "child.pid";
  pid_t child = 0;
  int child_handle = -1;  // a pidfd: readable once the child has ended
  const auto start = std::chrono::steady_clock::now();
  const auto clock = [&] {
    if (child == 0 && std::filesystem::exists(pid_file)) {
      child = static_cast<pid_t>(std::stol(read_file(pid_file)));
      child_handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    }
    return child == 0 ? start : start + std::chrono::hours(1);
  };
  try {
    run_credential_process(fixture_process() + " spawn " + pid_file.string(), "slow",
                           {.deadline = std::chrono::seconds(30), .clock = clock});
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("gave no answer within 30 s and was stopped, with every process it started"),
              std::string::npos)
        << error.what();
  }
  ASSERT_GT(child, 0);
  ASSERT_GE(child_handle, 0) << "the child had ended before the deadline";
  pollfd ended{child_handle, POLLIN, 0};
  const bool gone = ::poll(&ended, 1, 60000) == 1;
  EXPECT_TRUE(gone) << "the child " << child << " still runs";
  if (!gone) ::kill(child, SIGKILL);
  ::close(child_handle);
  std::filesystem::remove_all(folder_template);
}

}  // namespace
}  // namespace varnmoor::credentials
