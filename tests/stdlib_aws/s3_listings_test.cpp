// Look-ups against the loopback endpoint: an object by HEAD, and the listings
// of unfinished multipart uploads with every page followed; answers that would
// run a listing for ever or overflow a number refused. And the abort that
// drops an unfinished upload.
#include <gtest/gtest.h>

#include "provider/aws_error.h"
#include "stdlib_aws/s3_readers.h"
#include "stdlib_aws/std_s3.h"
#include "stdlib_aws/xml.h"
#include "support/loopback_endpoint.h"
#include "support/test_files.h"

namespace varnmoor {
namespace {

using testing::LOOPBACK_BUCKET;
using testing::LoopbackEndpoint;

std::string open_upload(const LoopbackEndpoint& endpoint, const std::string& key, const std::vector<int>& parts) {
  return endpoint.control("s3/uploads", {{"bucket", LOOPBACK_BUCKET}, {"key", key}, {"parts", parts}}).at("UploadId");
}

// A HEAD answer announces a body it does not carry: the kept-alive connection
// must neither wait for it nor take the next answer for it.
TEST(S3Listings, HeadDescribesAnObjectAndTheConnectionServesTheNextRequest) {
  LoopbackEndpoint endpoint;
  testing::TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  const auto file = testing::write_pattern_file(folder.path() / "image.raw", 3 << 20);
  s3.upload_file(file, LOOPBACK_BUCKET, "vmie/image.raw");
  const long opened = endpoint.counts().connections;

  for (int round = 0; round < 2; ++round) {
    const auto object = s3.head_object(LOOPBACK_BUCKET, "vmie/image.raw");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->size, 3u << 20);
    EXPECT_EQ(object->etag, StdS3::expected_etag(file, StdS3::plan_upload(3 << 20)));
    EXPECT_FALSE(s3.head_object(LOOPBACK_BUCKET, "vmie/none.raw")) << "a missing key is no error";
    EXPECT_EQ(s3.list_multipart_uploads(LOOPBACK_BUCKET).size(), 0u) << "the next answer is read whole";
  }
  EXPECT_EQ(endpoint.counts().operation("HeadObject"), 4);
  EXPECT_LE(endpoint.counts().connections - opened, 1) << "one kept-alive connection for all of it";
  // A HEAD answer has no body to say why: 404 is "not there", any other refusal an error.
  EXPECT_FALSE(s3.head_object("no-such-bucket", "k"));
  endpoint.control("fault", {{"operation", "HeadObject"}, {"status", 403}, {"code", "AccessDenied"}});
  EXPECT_THROW(s3.head_object(LOOPBACK_BUCKET, "vmie/image.raw"), AWSError);
}

TEST(S3Listings, EveryPageOfUploadsAndPartsIsRead) {
  LoopbackEndpoint endpoint;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  const std::string web = open_upload(endpoint, "vmie/web01.vmdk", {5, 0, 7});
  const std::string db = open_upload(endpoint, "vmie/db01.vmdk", {1});
  open_upload(endpoint, "other/web01.vmdk", {1});
  endpoint.configure({{"page_limit", 1}});  // one item per answer, whatever the client asks

  const Json uploads = s3.list_multipart_uploads(LOOPBACK_BUCKET, "vmie/");
  ASSERT_EQ(uploads.size(), 2u) << uploads;
  EXPECT_EQ(uploads[0]["Key"], "vmie/db01.vmdk");
  EXPECT_EQ(uploads[0]["UploadId"], db);
  EXPECT_EQ(uploads[1]["UploadId"], web);
  EXPECT_FALSE(uploads[1]["Initiated"].get<std::string>().empty());
  EXPECT_EQ(s3.list_multipart_uploads(LOOPBACK_BUCKET).size(), 3u);

  const std::vector<UploadedPart> parts = s3.list_parts(LOOPBACK_BUCKET, "vmie/web01.vmdk", web);
  ASSERT_EQ(parts.size(), 3u);
  for (std::size_t n = 0; n < parts.size(); ++n) EXPECT_EQ(parts[n].number, n + 1);
  EXPECT_EQ(parts[2].size, 7u);
  EXPECT_EQ(parts[0].etag.size(), 32u);  // an MD5 in hex, quotes gone
  EXPECT_EQ(endpoint.counts().operation("ListParts"), 3);
}

// An abort drops the one upload it names; one S3 no longer knows is no
// failure (the caller has nothing left to abort), any other refusal is.
TEST(S3Listings, AbortDropsTheUploadAndTellsWhetherItWasStillOpen) {
  LoopbackEndpoint endpoint;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  const std::string key = "vmie/a b/\xC3\xBC.vmdk";  // sent encoded, as every object path
  const std::string kept = open_upload(endpoint, key, {1});
  const std::string dropped = open_upload(endpoint, key, {1, 2});

  EXPECT_TRUE(s3.abort_multipart_upload(LOOPBACK_BUCKET, key, dropped));
  const Json left = s3.list_multipart_uploads(LOOPBACK_BUCKET);
  ASSERT_EQ(left.size(), 1u) << left;
  EXPECT_EQ(left[0]["UploadId"], kept);
  EXPECT_FALSE(s3.abort_multipart_upload(LOOPBACK_BUCKET, key, dropped)) << "already gone";

  endpoint.fail_next("AbortMultipartUpload", 403, "AccessDenied", "Access Denied");
  try {
    s3.abort_multipart_upload(LOOPBACK_BUCKET, key, kept);
    ADD_FAILURE() << "a refused abort went unnoticed";
  } catch (const AWSError& refused) {
    EXPECT_EQ(refused.code(), "AccessDenied");
    EXPECT_NE(std::string(refused.what()).find("s3.AbortMultipartUpload failed (HTTP 403)"), std::string::npos)
        << refused.what();
  }
  EXPECT_EQ(s3.list_multipart_uploads(LOOPBACK_BUCKET).size(), 1u);
}

TEST(S3Listings, AHostilePeerCannotKeepAListingGoingOrOverflowANumber) {
  LoopbackEndpoint endpoint;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  const auto answer_next = [&](const std::string& operation, const std::string& body) {
    endpoint.control("fault", {{"operation", operation},
                               {"raw", {{"status", 200}, {"body", body}, {"content_type", "application/xml"}}}});
  };
  // A truncated page that names no further marker, or the same one again.
  answer_next("ListParts", "<ListPartsResult><IsTruncated>true</IsTruncated></ListPartsResult>");
  EXPECT_THROW(s3.list_parts(LOOPBACK_BUCKET, "k", "u"), std::runtime_error);
  answer_next("ListMultipartUploads",
              "<ListMultipartUploadsResult><IsTruncated>true</IsTruncated><NextKeyMarker>k</NextKeyMarker>"
              "<NextUploadIdMarker>u</NextUploadIdMarker></ListMultipartUploadsResult>");
  answer_next("ListMultipartUploads",
              "<ListMultipartUploadsResult><IsTruncated>true</IsTruncated><NextKeyMarker>k</NextKeyMarker>"
              "<NextUploadIdMarker>u</NextUploadIdMarker></ListMultipartUploadsResult>");
  EXPECT_THROW(s3.list_multipart_uploads(LOOPBACK_BUCKET), std::runtime_error);
  EXPECT_EQ(endpoint.counts().operation("ListMultipartUploads"), 2);

  struct Case {
    const char* part;
    bool read;
  };
  const Case cases[] = {
      {"<PartNumber>1</PartNumber><Size>5368709120</Size>", true},    // 5 GiB, S3's largest part
      {"<PartNumber>1</PartNumber><Size>5368709121</Size>", false},   // beyond it
      {"<PartNumber>10001</PartNumber><Size>1</Size>", false},        // beyond S3's last part number
      {"<PartNumber>1</PartNumber><Size>-1</Size>", false},
      {"<PartNumber>1</PartNumber><Size>99999999999999999999999</Size>", false},
      {"<PartNumber>1</PartNumber>", false},                          // no size
  };
  for (const Case& c : cases) {
    const XmlDocument document = wire::xml(std::string("<ListPartsResult><Part>") + c.part + "</Part></ListPartsResult>");
    if (c.read) {
      EXPECT_EQ(s3_readers::parts_page(document.root())["Parts"][0]["Size"], 5368709120u) << c.part;
    } else {
      EXPECT_THROW(s3_readers::parts_page(document.root()), std::invalid_argument) << c.part;
    }
  }
}

}  // namespace
}  // namespace varnmoor
