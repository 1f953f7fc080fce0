// The credential sources that run on this machine: the refreshing wrapper
// (when keys are fetched again, one fetch for every thread) and credential
// processes (no shell, bounded, failures reported with what they said).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "credentials/credential_process.h"
#include "credentials/refreshing_provider.h"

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
  constexpr int kWaiting = 8;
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
  for (int i = 0; i < kWaiting; ++i) requests.push_back(std::async(std::launch::async, request));
  while (clock_reads.load() < 1 + kWaiting) std::this_thread::yield();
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
       "the credential_process of profile 'proc' failed with exit status 3; it said: token expired: log in again"},
      {fixture_process() + " flood", "wrote more than 64 KiB and was stopped"},
      {fixture_process() + " version2", "without \"Version\": 1"},
      {"/nonexistent/credential-helper --x", "cannot start '/nonexistent/credential-helper'"},
      {"helper 'unclosed", "the credential_process of profile 'proc' cannot be read: the command line has an unclosed"},
      {"   ", "the credential_process of profile 'proc' is empty"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.command);
    try {
      run_credential_process(f.command, "proc");
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(f.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace varnmoor::credentials
