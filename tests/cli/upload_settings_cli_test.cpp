// How `run --live` sends the disk image: the profile's s3 settings in
// ~/.aws/config, the project's cap and the options, options winning; seen
// by the loopback endpoint as parts at once and part sizes.
#include <gtest/gtest.h>

#include "live_cli_fixture.h"
#include "models/project.h"

namespace varnmoor::cli_test {
namespace {

// Binary mebibyte: the tests expect `6MB` and `8MB` in settings to mean 6 and 8 of these, not
// 6,000,000 or 8,000,000 bytes.
constexpr std::uint64_t MiB = 1u << 20;

// The image is 24 MiB and 5 bytes, so both sizes leave enough parts to reach the expected overlap:
// 6 MiB gives four full parts and one of 5 bytes, 8 MiB gives three full parts and the same short
// one.
TEST_F(LiveCliTest, UploadSettingsComeFromTheProfileAndOptionsWin) {
  prepare_live_project("plan.json", 24 * MiB + 5);
  write(".aws/config", "[default]\nregion = us-east-1\ns3 =\n  max_concurrent_requests = 2\n  multipart_chunksize = 6MB\n");
  struct Case {
    std::string name;
    std::vector<std::string> options;
    int parts_at_once;
    std::uint64_t part_size;
  };
  const Case cases[] = {
      {"the profile's s3 section", {}, 2, 6 * MiB},
      {"options over the profile", {"--upload-parts", "3", "--upload-part-size", "8MB"}, 3, 8 * MiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endpoint_.reset();
    endpoint_.configure({{"part_gate", c.parts_at_once}, {"import_polls", 1}, {"instance_pending_polls", 0}});
    // The result goes to out.json, so the second case runs the same plan.json as the first.
    std::vector<std::string> args = {"run", "plan.json", "--live", "--yes", "--only", VMIE_HOST, "--poll-interval", "1",
                                     "-o", "out.json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliResult run = cli(live(args));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Json s3 = endpoint_.control("state")["s3"];
    // The peak must match exactly: a run that sends fewer parts at once fails as surely as one
    // that sends more.
    EXPECT_EQ(s3["parts_peak"], c.parts_at_once);
    ASSERT_EQ(s3["objects"].size(), 1u);
    // Only the first part is compared, since the last holds just the 5 bytes left over.
    EXPECT_EQ(s3["objects"][0]["parts"][0], c.part_size);
  }
}

TEST_F(LiveCliTest, BadUploadSettingsStopBeforeAnyRequest) {
  prepare_live_project("plan.json", 1000);
  struct Case {
    std::vector<std::string> args;
    std::string config;
    const char* message;
  };
  const Case cases[] = {
      {{"--live", "--yes", "--max-bandwidth", "fast"}, "", "--max-bandwidth 'fast' is not a rate such as 50MB/s"},
      {{"--live", "--yes", "--upload-parts", "0"}, "", "--upload-parts '0' is not a whole number from 1 to 64"},
      {{"--live", "--yes", "--upload-part-size", "8 MB"}, "", "--upload-part-size '8 MB' is not a size such as 8MB"},
      {{"--upload-parts", "3"}, "", "--upload-parts applies to live runs only"},
      {{"--live", "--yes"}, "[default]\ns3 =\n  max_bandwidth = 50MB\n",
       "the profile 'default' in the AWS config file: s3 max_bandwidth '50MB' is not a rate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Written for each case, even when empty, so that no case reads the config of another.
    write(".aws/config", c.config);
    std::vector<std::string> args = {"run", "plan.json", "--only", VMIE_HOST};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // live() wraps only the cases that give --live; the fourth must reach the command line without
    // it to be refused as a live-only option.
    const CliResult run = cli(std::find(args.begin(), args.end(), "--live") != args.end() ? live(args) : args);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Counted once after the loop with no reset between cases, so a single request from any of them
  // fails the test.
  EXPECT_EQ(endpoint_.counts().requests(), 0);
}

}  // namespace
}  // namespace varnmoor::cli_test
