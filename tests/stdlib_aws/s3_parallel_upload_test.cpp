// Parts sent several at once against the loopback endpoint: how many are in
// flight, which are resent, what S3 refuses by checksum, a file changed while
// it is sent, a capped rate, and finishing an upload begun earlier.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <utility>

#include "provider/aws_error.h"
#include "stdlib_aws/digest.h"
#include "stdlib_aws/std_s3.h"
#include "support/loopback_endpoint.h"
#include "support/test_files.h"

namespace varnmoor {
namespace {

using testing::LoopbackEndpoint;
using testing::TempFolder;

constexpr std::uint64_t PART = 5 * MIB;  // the smallest part S3 accepts

StdS3::UploadOptions parts_at_once(int count) {
  StdS3::UploadOptions options;
  options.settings.max_concurrent_requests = count;
  options.settings.multipart_chunksize = PART;
  options.settings.multipart_threshold = PART;
  return options;
}

TransportOptions with_retries(const LoopbackEndpoint& endpoint) {
  TransportOptions options;
  options.endpoint_url = endpoint.url();
  options.retry.max_attempts = 3;
  options.retry.base_delay_s = 0.01;
  return options;
}

Json stored_object(const LoopbackEndpoint& endpoint, const std::string& key) {
  const Json state = endpoint.control("state");
  for (const Json& object : state["s3"]["objects"]) {
    if (object["key"] == key) return object;
  }
  return nullptr;
}

// Sends of each part number, from the endpoint's log.
std::map<int, int> sends_per_part(const LoopbackEndpoint& endpoint) {
  std::map<int, int> sends;
  for (const Json& request : endpoint.requests()) {
    if (request["operation"] != "UploadPart") continue;
    const std::string query = request["query"];
    sends[std::stoi(query.substr(query.find("partNumber=") + 11))]++;
  }
  return sends;
}

std::string md5_of_range(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t size) {
  return RequestBody::from_file(file, offset, size).digests().md5_hex;
}

// The endpoint holds the first parts until as many as the setting are inside
// at once, so the peak it sees is exactly the parallelism, never above it.
TEST(S3ParallelUpload, PartsInFlightReachButNeverExceedTheSetting) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  for (const int at_once : {1, 4}) {
    SCOPED_TRACE(at_once);
    endpoint.reset();
    endpoint.configure({{"part_gate", at_once}});
    const std::uint64_t size = (2 * at_once + 1) * PART - 123;
    const auto file = testing::write_pattern_file(folder.path() / "image.raw", size);
    std::uint64_t reported = 0;
    StdS3::UploadOptions options = parts_at_once(at_once);
    options.on_bytes = [&](std::uint64_t bytes) { reported += bytes; };
    s3.upload_file(file, testing::LOOPBACK_BUCKET, "vmie/image.raw", options);

    EXPECT_EQ(endpoint.control("state")["s3"]["parts_peak"], at_once);
    const Json stored = stored_object(endpoint, "vmie/image.raw");
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored["sha256"], testing::file_sha256(file));
    EXPECT_EQ(stored["parts"].size(), static_cast<std::size_t>(2 * at_once + 1));
    EXPECT_EQ(reported, size);
    // Each thread keeps its connection for all its parts; the calling thread has one for create and complete.
    EXPECT_LE(endpoint.counts().connections, at_once + 1);
  }
}

// A throttled part is sent again under the retry rules; the other parts are not.
// A part is the same bytes to the same place however often it is sent, so any
// transient failure (throttling, a server error, a dropped connection) is
// retried, and only that part.
TEST(S3ParallelUpload, APartThatFailsTwiceThenSucceedsIsTheOnlyOneResent) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), with_retries(endpoint));
  const auto file = testing::write_pattern_file(folder.path() / "image.raw", 5 * PART);
  const Json failures[] = {
      {{"status", 503}, {"code", "SlowDown"}, {"message", "Please reduce your request rate."}},
      {{"status", 500}, {"code", "InternalError"}, {"message", "We encountered an internal error."}},
      {{"drop", true}},
  };
  for (const Json& failure : failures) {
    SCOPED_TRACE(failure.dump());
    endpoint.control("reset", Json::object());
    Json fault = failure;
    fault.update({{"operation", "UploadPart"}, {"contains", "partNumber=3&"}, {"times", 2}});
    endpoint.control("fault", fault);
    s3.upload_file(file, testing::LOOPBACK_BUCKET, "vmie/image.raw", parts_at_once(3));

    EXPECT_EQ(sends_per_part(endpoint), (std::map<int, int>{{1, 1}, {2, 1}, {3, 3}, {4, 1}, {5, 1}}));
    const Json stored = stored_object(endpoint, "vmie/image.raw");
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored["sha256"], testing::file_sha256(file));
  }
}

// A byte flipped on the way is refused by the part's Content-MD5: no object
// is made and nothing is completed.
TEST(S3ParallelUpload, ACorruptedPartIsRefusedByItsChecksum) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  struct Case {
    std::string name;
    std::uint64_t size;
    Json fault;
    std::string message;
  };
  const Case cases[] = {
      {"a part", 3 * PART, {{"operation", "UploadPart"}, {"contains", "partNumber=2&"}, {"corrupt", true}},
       "s3.UploadPart 2 failed (HTTP 400): BadDigest - The Content-MD5 you specified did not match what we received."},
      {"a single PUT", 1000, {{"operation", "PutObject"}, {"corrupt", true}},
       "s3.PutObject failed (HTTP 400): BadDigest - The Content-MD5 you specified did not match what we received."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endpoint.reset();
    endpoint.control("fault", c.fault);
    const auto file = testing::write_pattern_file(folder.path() / "image.raw", c.size);
    try {
      s3.upload_file(file, testing::LOOPBACK_BUCKET, "vmie/image.raw", parts_at_once(3));
      ADD_FAILURE() << "no failure";
    } catch (const AWSError& error) {
      EXPECT_EQ(error.what(), c.message);
      EXPECT_EQ(error.code(), "BadDigest");
    }
    EXPECT_TRUE(stored_object(endpoint, "vmie/image.raw").is_null());
    EXPECT_EQ(endpoint.counts().operation("CompleteMultipartUpload"), 0);
  }
}

// The file is written to while it is sent (from the progress callback, so at
// a known point): the upload is not completed, whatever changed.
TEST(S3ParallelUpload, AFileChangedDuringTheUploadIsNotCompleted) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  struct Case {
    std::string name;
    std::uint64_t size;
    std::function<void(const std::filesystem::path&)> change;
  };
  const auto append = [](const std::filesystem::path& file) { std::ofstream(file, std::ios::app) << "more"; };
  const auto touch = [](const std::filesystem::path& file) {
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::seconds(3));
  };
  const Case cases[] = {
      {"grown, in parts", 3 * PART, append},
      {"same size, new time, in parts", 3 * PART, touch},
      {"grown, single PUT", 1000, append},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endpoint.reset();
    const auto file = testing::write_pattern_file(folder.path() / "image.raw", c.size);
    StdS3::UploadOptions options = parts_at_once(2);
    bool changed = false;
    options.on_bytes = [&](std::uint64_t) {
      if (!std::exchange(changed, true)) c.change(file);
    };
    try {
      s3.upload_file(file, testing::LOOPBACK_BUCKET, "vmie/image.raw", options);
      ADD_FAILURE() << "no failure";
    } catch (const AWSError& error) {
      EXPECT_EQ(error.code(), "ImageChanged");
      EXPECT_NE(std::string(error.what()).find("changed while it was being uploaded"), std::string::npos) << error.what();
    }
    EXPECT_EQ(endpoint.counts().operation("CompleteMultipartUpload"), 0);
  }
}

// max_bandwidth caps the whole upload, all parts together. Measured over a
// few seconds as a bound that a slow machine cannot break: the upload may take
// longer than the cap allows, never less.
TEST(S3ParallelUpload, TheBandwidthCapHoldsForAllPartsTogether) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  const std::uint64_t size = 3 * PART;
  const auto file = testing::write_pattern_file(folder.path() / "image.raw", size);
  StdS3::UploadOptions options = parts_at_once(3);
  options.settings.max_bandwidth = 5 * MIB;  // 15 MiB in 3 parts at once: 3 s
  const auto start = std::chrono::steady_clock::now();
  s3.upload_file(file, testing::LOOPBACK_BUCKET, "vmie/image.raw", options);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double rate = static_cast<double>(size) / elapsed.count();
  EXPECT_LE(rate, 1.10 * static_cast<double>(options.settings.max_bandwidth)) << elapsed.count() << " s";
  EXPECT_EQ(stored_object(endpoint, "vmie/image.raw")["sha256"], testing::file_sha256(file));
}

// The seam for finishing an interrupted upload: the id reported when it was
// created, the parts S3 holds; only the missing parts and a part whose ETag is
// not the file's bytes are sent, then the upload is completed.
TEST(S3ParallelUpload, AResumedUploadSendsOnlyTheMissingParts) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  const std::uint64_t size = 4 * PART + 10;
  const auto file = testing::write_pattern_file(folder.path() / "image.raw", size);

  // First run: parts 1 and 2 land, part 3 is refused, and the run ends.
  std::string upload_id;
  StdS3::UploadOptions first = parts_at_once(1);
  first.on_upload_created = [&](const std::string& id, const UploadPlan& plan) {
    EXPECT_EQ(endpoint.counts().operation("UploadPart"), 0);  // reported before any part goes
    EXPECT_EQ(plan.part_count, 5u);
    upload_id = id;
  };
  endpoint.control("fault", {{"operation", "UploadPart"}, {"contains", "partNumber=3&"}, {"status", 400}, {"code", "InvalidRequest"},
                             {"message", "refused"}});
  EXPECT_THROW(s3.upload_file(file, testing::LOOPBACK_BUCKET, "vmie/image.raw", first), AWSError);
  ASSERT_FALSE(upload_id.empty());
  ASSERT_EQ(endpoint.control("state")["s3"]["open_uploads"][0]["parts"], Json({1, 2}));

  // Second run, from what ListParts would show: part 2 listed with another
  // ETag (other bytes) is sent again; part 1 is kept.
  const Json before = endpoint.requests();
  StdS3::UploadOptions resumed = parts_at_once(3);
  resumed.resume = ResumedUpload{upload_id, PART, {{1, PART, "\"" + md5_of_range(file, 0, PART) + "\""},
                                                   {2, PART, "0123456789abcdef0123456789abcdef"}}};
  std::uint64_t reported = 0;
  resumed.on_bytes = [&](std::uint64_t bytes) { reported += bytes; };
  resumed.on_upload_created = [](const std::string&, const UploadPlan&) { ADD_FAILURE() << "a new upload was created"; };
  s3.upload_file(file, testing::LOOPBACK_BUCKET, "vmie/image.raw", resumed);

  std::map<int, int> resent;
  const Json after = endpoint.requests();
  for (std::size_t i = before.size(); i < after.size(); ++i) {
    EXPECT_NE(after[i]["operation"], "CreateMultipartUpload");
    if (after[i]["operation"] != "UploadPart") continue;
    const std::string query = after[i]["query"];
    EXPECT_NE(query.find("uploadId=" + upload_id), std::string::npos);
    resent[std::stoi(query.substr(query.find("partNumber=") + 11))]++;
  }
  EXPECT_EQ(resent, (std::map<int, int>{{2, 1}, {3, 1}, {4, 1}, {5, 1}}));
  EXPECT_EQ(reported, size);
  const Json stored = stored_object(endpoint, "vmie/image.raw");
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(stored["sha256"], testing::file_sha256(file));
}

// The completed object's ETag must be the one its parts make.
TEST(S3ParallelUpload, ACompletionWhoseEtagDoesNotMatchThePartsFails) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  const auto file = testing::write_pattern_file(folder.path() / "image.raw", 2 * PART);
  endpoint.control("fault", {{"operation", "CompleteMultipartUpload"},
                             {"raw", {{"status", 200}, {"content_type", "application/xml"},
                                      {"body", "<CompleteMultipartUploadResult><Bucket>varnmoor-images</Bucket>"
                                               "<Key>vmie/image.raw</Key><ETag>&quot;00000000000000000000000000000000-2"
                                               "&quot;</ETag></CompleteMultipartUploadResult>"}}}});
  try {
    s3.upload_file(file, testing::LOOPBACK_BUCKET, "vmie/image.raw", parts_at_once(2));
    ADD_FAILURE() << "no failure";
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "ETagMismatch");
    const std::string expected = StdS3::multipart_etag({md5_of_range(file, 0, PART), md5_of_range(file, PART, PART)});
    EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace varnmoor
