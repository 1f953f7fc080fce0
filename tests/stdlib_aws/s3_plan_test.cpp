// How a file is cut into parts, without writing any file.
#include <gtest/gtest.h>

#include "stdlib_aws/std_s3.h"

namespace varnmoor {
namespace {

constexpr std::uint64_t GIB = 1024ull * 1024 * 1024;
constexpr std::uint64_t P = StdS3::PART_SIZE;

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
      {P, false, P, 1, P},                          // exactly 100 MiB still goes in one PUT
      {P + 1, true, P, 2, 1},                       // one byte more: two parts
      {250 * 1024 * 1024, true, P, 3, 50 * 1024 * 1024},
      {976 * GIB, true, P, 9995, 976 * GIB - 9994 * P},  // fits at 100 MiB parts
      {10000 * P, true, P, 10000, P},               // the last size that needs no growth
      {10000 * P + 1, true, P + 1, 10000, 10000 * P + 1 - 9999 * (P + 1)},
      {2048 * GIB, true, 219902326, 10000, 219897878},  // 2 TiB: parts grown just enough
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
