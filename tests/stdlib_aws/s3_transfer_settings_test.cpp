// The AWS command line's units for the s3 settings, and the bandwidth cap's
// schedule followed on a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "stdlib_aws/bandwidth_limiter.h"
#include "stdlib_aws/s3_transfer_settings.h"

namespace varnmoor {
namespace {

TEST(S3TransferSettings, SizesAndRatesReadAsTheAwsCommandLineReadsThem) {
  struct Case {
    std::string text;
    std::uint64_t size;  // 0: refused
  };
  const Case sizes[] = {
      {"8MB", 8 * MIB}, {"8mb", 8 * MIB}, {"16MiB", 16 * MIB}, {"512KB", 512 * 1024}, {"1GB", 1024 * MIB},
      {"1tb", 1024 * 1024 * MIB}, {"10485760", 10 * MIB}, {" 8MB ", 8 * MIB},
      {"", 0}, {"0", 0}, {"-8MB", 0}, {"8.5MB", 0}, {"8 MB", 0}, {"MB", 0}, {"8PB", 0}, {"99999999999999TB", 0},
  };
  for (const Case& c : sizes) {
    SCOPED_TRACE(c.text);
    if (c.size == 0) {
      EXPECT_THROW(parse_transfer_size(c.text, "multipart_chunksize"), std::invalid_argument);
    } else {
      EXPECT_EQ(parse_transfer_size(c.text, "multipart_chunksize"), c.size);
    }
  }
  const Case rates[] = {
      {"50MB/s", 50 * MIB}, {"800KB/s", 800 * 1024}, {"10Mb/s", 10 * MIB / 8}, {"1048576", MIB},
      {"100B/s", 0} /* refused by the AWS command line too */, {"50MB", 0}, {"fast", 0}, {"4b/s", 0}, {"0MB/s", 0},
  };
  for (const Case& c : rates) {
    SCOPED_TRACE(c.text);
    if (c.size == 0) {
      EXPECT_THROW(parse_transfer_rate(c.text, "max_bandwidth"), std::invalid_argument);
    } else {
      EXPECT_EQ(parse_transfer_rate(c.text, "max_bandwidth"), c.size);
    }
  }
  EXPECT_EQ(parse_transfer_concurrency("10", "--upload-parts"), 10);
  for (const char* bad : {"0", "65", "ten", "-1", "2.5"}) {
    EXPECT_THROW(parse_transfer_concurrency(bad, "--upload-parts"), std::invalid_argument) << bad;
  }
  try {
    parse_transfer_rate("fast", "--max-bandwidth");
    ADD_FAILURE() << "no failure";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()),
              "--max-bandwidth 'fast' is not a rate such as 50MB/s, 800KB/s, 10Mb/s (bits) or a whole number of bytes "
              "per second");
  }
}

TEST(S3TransferSettings, ConfigKeysAndLaterLayersWin) {
  const S3TransferOverrides from_file = transfer_overrides_from_config(
      {{"max_concurrent_requests", "4"}, {"multipart_chunksize", "16MB"}, {"max_bandwidth", "50MB/s"},
       {"use_accelerate_endpoint", "true"}},
      "profile 'dev'");
  S3TransferOverrides from_options;
  from_options.max_concurrent_requests = 20;
  const S3TransferSettings settings = from_file.then(from_options).applied_to({});
  EXPECT_EQ(settings.max_concurrent_requests, 20);     // the option wins
  EXPECT_EQ(settings.multipart_chunksize, 16 * MIB);   // the file where no option is given
  EXPECT_EQ(settings.max_bandwidth, 50 * MIB);
  EXPECT_EQ(settings.multipart_threshold, 8 * MIB);    // the default where neither says
  try {
    transfer_overrides_from_config({{"multipart_threshold", "lots"}}, "profile 'dev'");
    ADD_FAILURE() << "no failure";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("profile 'dev' s3 multipart_threshold 'lots'"), std::string::npos);
  }
}

// A clock that only moves when a sender waits: the grants show the schedule
// exactly, however loaded the machine.
struct SteppedClock {
  std::mutex mutex;
  BandwidthLimiter::Clock::time_point now{};
  LimiterTime time() {
    return {[this] {
              std::lock_guard lock(mutex);
              return now;
            },
            [this](BandwidthLimiter::Clock::time_point until) {
              std::lock_guard lock(mutex);
              now = std::max(now, until);
            }};
  }
};

TEST(BandwidthLimiter, GrantsKeepAllSendersTogetherWithinTheCap) {
  constexpr std::uint64_t RATE = 4 * MIB;
  SteppedClock clock;
  BandwidthLimiter limiter(RATE, clock.time());
  const auto start = clock.now;
  std::mutex grants_mutex;
  std::vector<std::pair<double, std::size_t>> grants;  // seconds from the start, bytes
  std::vector<std::thread> senders;
  for (int sender = 0; sender < 4; ++sender) {
    senders.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const std::size_t bytes = limiter.piece();
        const auto at = limiter.acquire(bytes);
        std::lock_guard lock(grants_mutex);
        grants.emplace_back(std::chrono::duration<double>(at - start).count(), bytes);
      }
    });
  }
  for (auto& sender : senders) sender.join();
  // Over every stretch from the start, the bytes granted stay within the cap
  // plus one piece; over the whole run they come within 10% of it.
  std::sort(grants.begin(), grants.end());
  double granted = 0;
  for (const auto& [at, bytes] : grants) {
    EXPECT_LE(granted, static_cast<double>(RATE) * at + static_cast<double>(limiter.piece()));
    granted += static_cast<double>(bytes);
  }
  const double seconds = grants.back().first + static_cast<double>(limiter.piece()) / RATE;
  EXPECT_GT(seconds, 3.0);  // a run of several seconds of the cap's time
  EXPECT_NEAR(granted / seconds, static_cast<double>(RATE), 0.10 * RATE);
}

TEST(BandwidthLimiter, TimeLeftUnusedIsNotSavedForABurst) {
  SteppedClock clock;
  BandwidthLimiter limiter(MIB, clock.time());
  limiter.acquire(MIB);                                   // granted at once; the next may go after 1 s
  clock.now += std::chrono::seconds(10);                  // an idle pause
  const auto first = limiter.acquire(MIB);                // at once again
  const auto second = limiter.acquire(MIB);               // but not a second one with it
  EXPECT_NEAR(std::chrono::duration<double>(second - first).count(), 1.0, 1e-6);
}

}  // namespace
}  // namespace varnmoor
