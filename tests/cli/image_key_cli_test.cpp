// Live VM Import/Export runs of servers whose disk images share a file name:
// each image goes to its server's own S3 key, kept in the server's record,
// and each import reads that key, including after a record of an older
// version that named one key for every image of that file name.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "live_cli_fixture.h"
#include "stdlib_aws/digest.h"
#include "stdlib_aws/std_s3.h"

namespace varnmoor::cli_test {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;
constexpr const char* OWN_KEY = "vmie/win-sql-01-10.20.1.32/disk.vmdk";
// Where an older version put every image called disk.vmdk.
constexpr const char* SHARED_KEY = "vmie/disk.vmdk";

class ImageKeyCliTest : public LiveCliTest {
 protected:
  // The live sample project cut to its VM Import/Export server, whose image
  // is at `image` (relative to the folder) with `bytes` bytes.
  SourceServer prepare_vmie_only(const std::string& image, std::size_t bytes) {
    prepare_live_project("plan.json", 1);
    MigrationProject project = MigrationProject::load(at("plan.json"));
    std::erase_if(project.servers, [](const SourceServer& server) { return server.hostname != VMIE_HOST; });
    EXPECT_EQ(project.servers.size(), 1u);
    fs::create_directories(at(image).parent_path());
    write_image(image, bytes);
    project.servers.at(0).image_path = at(image).string();
    project.save(at("plan.json"));
    endpoint_.configure({{"import_polls", 1}, {"instance_pending_polls", 0}});
    return project.servers.at(0);
  }

  CliResult run() const { return cli(live({"run", "plan.json", "--live", "--yes", "--poll-interval", "1"})); }

  // The S3 key each import task of the account reads, by task id.
  std::map<std::string, std::string> imported_keys() const {
    const Json state = endpoint_.control("state");
    std::map<std::string, std::string> keys;
    for (const Json& task : state["ec2"]["import_tasks"]) keys[task["id"]] = task["key"];
    return keys;
  }
  // The sha256 of each object in the bucket, by key.
  std::map<std::string, std::string> stored_objects() const {
    const Json state = endpoint_.control("state");
    std::map<std::string, std::string> objects;
    for (const Json& object : state["s3"]["objects"]) objects[object["key"]] = object["sha256"];
    return objects;
  }
  std::string sha256_of(const std::string& path) const { return wire::sha256_hex(read_file(path)); }
};

TEST_F(ImageKeyCliTest, ImagesOfTheSameFileNameGoToEachServersOwnKey) {
  // hostA's image goes up in parts, the others in one PUT.
  SourceServer host_a = prepare_vmie_only("img/hostA/disk.vmdk", 9 * MiB);
  SourceServer host_b = host_a;
  host_b.hostname = "win-sql-02";
  host_b.image_path = at("img/hostB/disk.vmdk").string();
  SourceServer same_name = host_a;  // the same host name at another address: another server
  same_name.ip_address = "10.20.1.99";
  same_name.image_path = at("img/hostC/disk.vmdk").string();
  fs::create_directories(at("img/hostB"));
  fs::create_directories(at("img/hostC"));
  write_image("img/hostB/disk.vmdk", MiB + 1);
  write_image("img/hostC/disk.vmdk", MiB + 2);
  MigrationProject project = MigrationProject::load(at("plan.json"));
  project.servers = {host_a, host_b, same_name};
  project.save(at("plan.json"));

  const CliResult migrated = run();
  ASSERT_EQ(migrated.status, 0) << migrated.out << migrated.err;

  const std::map<std::string, std::string> expected_keys = {
      {host_a.uid(), OWN_KEY},
      {host_b.uid(), "vmie/win-sql-02-10.20.1.32/disk.vmdk"},
      {same_name.uid(), "vmie/win-sql-01-10.20.1.99/disk.vmdk"}};
  const auto tasks = imported_keys();
  const auto objects = stored_objects();
  EXPECT_EQ(tasks.size(), 3u);
  EXPECT_EQ(objects.size(), 3u);
  for (const SourceServer& server : MigrationProject::load(at("plan.json")).servers) {
    SCOPED_TRACE(server.uid());
    EXPECT_EQ(server.state, ServerState::COMPLETED);
    EXPECT_EQ(server.run->image_key, expected_keys.at(server.uid()));
    EXPECT_EQ(tasks.at(server.run->import_task_id), server.run->image_key) << "the import reads the server's own key";
    EXPECT_EQ(objects.at(server.run->image_key), sha256_of(server.image_path)) << "and that key holds its image";
  }
}

// A record written by an older version names the shared key. Its upload is
// never resumed into nor its object imported: the image goes up again under
// the server's own key, whatever the shared key holds now.
TEST_F(ImageKeyCliTest, AnOlderRecordOfTheSharedKeyIsNeitherResumedIntoNorImported) {
  struct Case {
    const char* name;
    ServerState state;  // where the older version's run stopped
    bool upload_completed;
  };
  for (const Case c : {Case{"killed during the upload", ServerState::REPLICATING, false},
                       Case{"killed after the upload", ServerState::TESTING, true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    SourceServer server = prepare_vmie_only("img/hostA/disk.vmdk", 9 * MiB);
    // What another server's upload left at the shared key: other bytes, and an open upload.
    write_image("other.vmdk", 9 * MiB + 1);
    TransportOptions transport;
    transport.endpoint_url = endpoint_.url();
    transport.ca_bundle = endpoint_.ca_bundle();
    StdS3(LoopbackEndpoint::credentials(), transport).upload_file(at("other.vmdk"), testing::LOOPBACK_BUCKET, SHARED_KEY);
    const std::string open_id =
        endpoint_.control("s3/uploads", {{"bucket", testing::LOOPBACK_BUCKET}, {"key", SHARED_KEY}, {"parts", {8 << 20}}})
            .at("UploadId");
    server.record(ServerState::VALIDATED, "checking disk image", 1.0);
    server.record(ServerState::REPLICATING, "uploading disk image to S3", 5.0);
    if (c.state == ServerState::TESTING) server.record(ServerState::TESTING, "converting image to AMI", 45.0);
    server.run.edit().image_upload = ImageUpload{open_id, testing::LOOPBACK_BUCKET, SHARED_KEY, 8 << 20, c.upload_completed};
    MigrationProject project = MigrationProject::load(at("plan.json"));
    project.servers = {server};
    project.save(at("plan.json"));
    const testing::LoopbackCounts before = endpoint_.counts();
    const long shared_uploads_before = endpoint_.created("multipart_uploads", SHARED_KEY);

    const CliResult resumed = run();
    ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    const SourceServer done = MigrationProject::load(at("plan.json")).servers.at(0);
    EXPECT_EQ(done.state, ServerState::COMPLETED);
    if (c.state == ServerState::TESTING) {
      EXPECT_NE(resumed.out.find("under this server's own key; uploading it again"), std::string::npos) << resumed.out;
    }
    EXPECT_EQ(done.run->image_key, OWN_KEY);
    EXPECT_EQ(imported_keys().at(done.run->import_task_id), OWN_KEY);
    EXPECT_EQ(stored_objects().at(OWN_KEY), sha256_of(server.image_path));
    const testing::LoopbackCounts after = endpoint_.counts();
    EXPECT_EQ(after.operation("ListParts") - before.operation("ListParts"), 0)
        << "the shared key's upload is not looked into";
    EXPECT_EQ(after.operation("CreateMultipartUpload") - before.operation("CreateMultipartUpload"), 1);
    EXPECT_EQ(endpoint_.created("multipart_uploads", SHARED_KEY), shared_uploads_before);
  }
}

}  // namespace
}  // namespace varnmoor::cli_test
