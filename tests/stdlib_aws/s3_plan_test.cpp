// How a file is cut into parts, without writing any file.
#include <gtest/gtest.h>

#include "provider/aws_error.h"
#include "stdlib_aws/std_s3.h"

namespace varnmoor {
namespace {

constexpr std::uint64_t GIB = 1024ull * 1024 * 1024;
constexpr std::uint64_t P = 8 * MIB;  // the AWS command line's chunk size and threshold

TEST(S3UploadPlan, PartsStayWithinTheLimitAndCoverTheFile) {
  struct Case {
    std::uint64_t size;
    bool multipart;
    std::uint64_t part_size;
    std::uint64_t part_count;
    std::uint64_t last;
  };
  const Case cases[] = {
      {0, false, 0, 1, 0},
      {1, false, 1, 1, 1},
      {P, false, P, 1, P},                          // exactly the threshold still goes in one PUT
      {P + 1, true, P, 2, 1},                       // one byte more: two parts
      {250 * MIB, true, P, 32, 2 * MIB},
      {78 * GIB, true, P, 9984, P},  // fits at 8 MiB parts
      {10000 * P, true, P, 10000, P},               // the last size that needs no growth
      {10000 * P + 1, true, P + 1, 10000, 10000 * P + 1 - 9999 * (P + 1)},
      {2048 * GIB, true, 219902326, 10000, 219897878},  // 2 TiB: parts grown just enough
      {5 * 1024 * GIB, true, 549755814, 10000, 549754694},  // 5 TiB, the largest object
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const UploadPlan plan = StdS3::plan_upload(c.size);
    EXPECT_EQ(plan.multipart, c.multipart);
    EXPECT_EQ(plan.part_size, c.part_size);
    EXPECT_EQ(plan.part_count, c.part_count);
    EXPECT_EQ(plan.last_part_size, c.last);
    EXPECT_LE(plan.part_count, StdS3::MAX_PARTS);
    EXPECT_EQ((plan.part_count - 1) * plan.part_size + plan.last_part_size, c.size);
    EXPECT_LE(plan.last_part_size, plan.part_size);
    if (plan.multipart) EXPECT_GT(plan.last_part_size, 0u);
    // "Just enough": one byte smaller parts would need more than the limit.
    if (plan.part_size > P) EXPECT_GT((c.size + plan.part_size - 2) / (plan.part_size - 1), StdS3::MAX_PARTS);
  }
}

// The settings as the AWS command line applies them: parts of at least 5 MiB
// and at most 5 GiB, a single PUT never above 5 GiB, nothing above 5 TiB.
TEST(S3UploadPlan, SettingsAreKeptWithinWhatS3Accepts) {
  struct Case {
    std::string name;
    S3TransferSettings settings;
    std::uint64_t size;
    bool multipart;
    std::uint64_t part_size;
  };
  const Case cases[] = {
      {"larger chunks", {10, 64 * MIB, 8 * MIB, 0}, 200 * MIB, true, 64 * MIB},
      {"chunks below 5 MiB are raised", {10, 1 * MIB, 8 * MIB, 0}, 20 * MIB, true, 5 * MIB},
      {"chunks above 5 GiB are lowered", {10, 8 * GIB, 8 * MIB, 0}, 20 * GIB, true, 5 * GIB},
      {"a higher threshold keeps a file whole", {10, 8 * MIB, 1 * GIB, 0}, 1 * GIB, false, 1 * GIB},
      {"no single PUT above 5 GiB", {10, 8 * MIB, 100 * GIB, 0}, 6 * GIB, true, 8 * MIB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UploadPlan plan = StdS3::plan_upload(c.size, c.settings);
    EXPECT_EQ(plan.multipart, c.multipart);
    EXPECT_EQ(plan.part_size, c.part_size);
  }
  // A resumed upload keeps the part size it was begun with.
  EXPECT_EQ(StdS3::plan_upload(100 * MIB, {}, 16 * MIB).part_size, 16 * MIB);
  try {
    StdS3::plan_upload(5 * 1024 * GIB + 1);
    ADD_FAILURE() << "no failure";
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "EntityTooLarge");
  }
}

// The ETag S3 gives a multipart object, from its parts' (a published example:
// the MD5 of the parts' binary MD5s, a hyphen and their count).
TEST(S3UploadPlan, MultipartEtagIsTheMd5OfThePartMd5s) {
  // MD5("a") and MD5("b"); MD5 of their 32 raw bytes computed independently (Python hashlib).
  EXPECT_EQ(StdS3::multipart_etag({"0cc175b9c0f1b6a831c399e269772661", "92eb5ffee6ae2fec3ad71c777531578f"}),
            "96e024ba2074fe77e8e965ba43a704be-2");
  EXPECT_EQ(StdS3::multipart_etag({"0cc175b9c0f1b6a831c399e269772661", "not-an-md5"}), "");
}

TEST(S3UploadPlan, ObjectPathEncodesTheKeyOnceAndKeepsItsSlashes) {
  EXPECT_EQ(StdS3::object_path("my.bucket-1", "vmie/web 01 \xC3\xA9+.vmdk"), "/my.bucket-1/vmie/web%2001%20%C3%A9%2B.vmdk");
  EXPECT_EQ(StdS3::object_path("b", "a/b/c"), "/b/a/b/c");
}

TEST(S3UploadPlan, CompletionDocumentListsPartsInOrderWithQuotedTags) {
  EXPECT_EQ(StdS3::completion_document({{1, "abc"}, {2, "def"}}),
            "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>&quot;abc&quot;</ETag></Part>"
            "<Part><PartNumber>2</PartNumber><ETag>&quot;def&quot;</ETag></Part></CompleteMultipartUpload>");
  // An ETag is the peer's text: it may not close the element or add a part.
  EXPECT_EQ(StdS3::completion_document({{1, "a\"</ETag><Part>&'>"}}),
            "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber>"
            "<ETag>&quot;a&quot;&lt;/ETag&gt;&lt;Part&gt;&amp;&apos;&gt;&quot;</ETag></Part></CompleteMultipartUpload>");
}

}  // namespace
}  // namespace varnmoor
