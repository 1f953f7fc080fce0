// A live VM Import/Export run whose image upload fails for good: the
// multipart upload is aborted, so S3 keeps none of its parts, the log says so
// and the record drops it; when the abort is refused as well, the record
// keeps the upload id and `resources` lists the upload.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "live_cli_fixture.h"

namespace varnmoor::cli_test {
namespace {

constexpr std::size_t IMAGE_SIZE_BYTES = std::size_t{9} << 20;  // two parts of the default 8 MiB
constexpr const char* IMAGE_URL = "s3://varnmoor-images/vmie/win-sql-01-10.20.1.32/disk.vmdk";

class FailedUploadCliTest : public LiveCliTest {
 protected:
  void SetUp() override {
    LiveCliTest::SetUp();
    prepare_live_project("plan.json", IMAGE_SIZE_BYTES);
  }

  CliResult run() const {
    return cli(live({"run", "plan.json", "--live", "--yes", "--only", VMIE_HOST, "--poll-interval", "1"}));
  }

  SourceServer saved_server() const { return by_host(MigrationProject::load(at("plan.json"))).at(VMIE_HOST); }

  // The upload ids the requests of `operation` named.
  std::set<std::string> upload_ids_of(const std::string& operation) const {
    std::set<std::string> ids;
    for (const Json& request : endpoint_.requests()) {
      if (request["operation"] != operation) continue;
      const std::string query = request["query"];
      const std::size_t at = query.find("uploadId=");
      if (at != std::string::npos) ids.insert(query.substr(at + 9, query.find('&', at) - at - 9));
    }
    return ids;
  }
};

TEST_F(FailedUploadCliTest, AnUploadThatFailsForGoodIsAborted) {
  struct Case {
    const char* operation;  // refused by S3 for good
    int status;
    const char* code;
  };
  for (const Case c : {Case{"UploadPart", 403, "AccessDenied"}, Case{"CompleteMultipartUpload", 400, "InvalidPart"}}) {
    SCOPED_TRACE(c.operation);
    endpoint_.reset();  // a failed server starts over in the next round
    endpoint_.fail_next(c.operation, c.status, c.code, "refused");

    const CliResult failed = run();
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    const std::set<std::string> created = upload_ids_of("UploadPart");
    ASSERT_EQ(created.size(), 1u);
    const std::string& upload_id = *created.begin();
    EXPECT_EQ(upload_ids_of("AbortMultipartUpload"), created);
    EXPECT_NE(failed.out.find("the upload failed; aborted multipart upload " + upload_id + " of " + IMAGE_URL +
                              ", so S3 keeps none of its parts"),
              std::string::npos)
        << failed.out;
    EXPECT_TRUE(endpoint_.control("state")["s3"]["open_uploads"].empty());

    const SourceServer server = saved_server();
    EXPECT_EQ(server.state, ServerState::FAILED);
    EXPECT_FALSE(server.run->image_upload) << server.run->image_upload->upload_id;
    EXPECT_NE(server.run->last_error.find(c.code), std::string::npos) << server.run->last_error;
    EXPECT_EQ(endpoint_.counts().operation("ImportImage"), 0);
  }
}

TEST_F(FailedUploadCliTest, AnUploadWhoseAbortIsRefusedStaysOnRecordForResources) {
  endpoint_.fail_next("UploadPart", 403, "AccessDenied", "refused");
  endpoint_.fail_next("AbortMultipartUpload", 403, "AccessDenied", "no abort for you");

  const CliResult failed = run();
  EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
  const std::set<std::string> created = upload_ids_of("UploadPart");
  ASSERT_EQ(created.size(), 1u);
  const std::string& upload_id = *created.begin();
  EXPECT_NE(failed.out.find("; aborting multipart upload " + upload_id + " of " + IMAGE_URL + " failed too ("),
            std::string::npos)
      << failed.out;
  EXPECT_NE(failed.out.find("no abort for you"), std::string::npos) << failed.out;
  const SourceServer server = saved_server();
  EXPECT_EQ(server.state, ServerState::FAILED);
  ASSERT_TRUE(server.run->image_upload);
  EXPECT_EQ(server.run->image_upload->upload_id, upload_id);

  const CliResult listed = cli(live({"resources", "plan.json", "--live", "--json"}));
  ASSERT_EQ(listed.status, 0) << listed.err;
  const Json listing = parse_json(listed.out);
  std::vector<std::string> uploads;
  for (const Json& r : listing["resources"]) {
    if (r["kind"] != "multipart upload") continue;
    uploads.push_back(r["server"].get<std::string>() + " " + r["id"].get<std::string>() + " by " +
                      r["found_by"].get<std::string>());
  }
  EXPECT_EQ(uploads, std::vector<std::string>{std::string(VMIE_HOST) + " " + upload_id + " by record"});
}

}  // namespace
}  // namespace varnmoor::cli_test
