// Image upload, VM import and instances of the live backend, against the
// loopback AWS endpoint: what is sent, how answers are read, every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "live_backend_fixture.h"
#include "real_aws/real_aws.h"
#include "support/test_files.h"

namespace varnmoor {
namespace {

using testing::failure_of;
using testing::message_and_code;
using testing::TempFolder;
using Failure = std::pair<std::string, std::string>;
using Reports = std::vector<std::pair<std::string, double>>;
using Form = std::map<std::string, std::string>;

constexpr const char* BUCKET = testing::LOOPBACK_BUCKET;
constexpr const char* SUBNET = "subnet-0000000000000a001";
constexpr const char* GROUP = "sg-00000000000000002";
// Needs the ami- prefix: the loopback endpoint answers "image-1" with InvalidAMIID.Malformed in
// LaunchRefusals.
constexpr const char* AMI = "ami-0123456789abcdef0";
constexpr std::uint64_t MiB = 1024 * 1024;

// The address is not just decoration. It becomes part of the S3 key of an upload and the value of
// the migrated-from tag of a launched instance.
SourceServer server_named(const std::string& hostname, const std::string& ip = "10.1.2.3") {
  SourceServer server;
  server.hostname = hostname;
  server.ip_address = ip;
  return server;
}

// With no device given, the block device mapping looks at the name instead, and takes it only if
// it is a device path.
DiskSpec disk(const std::string& name, double size_gb, const std::string& device = {}) {
  DiskSpec spec;
  spec.name = name;
  spec.size_gb = size_gb;
  spec.device = device;
  return spec;
}

// An empty key pair is a valid target; the launch then sends no KeyName. Subnet and security group
// are both required, so LaunchRefusals clears one at a time.
TargetConfig target(const std::string& key_pair = {}) {
  TargetConfig config;
  config.subnet_id = SUBNET;
  config.security_group_id = GROUP;
  config.key_pair_name = key_pair;
  return config;
}

// Records every progress report.
struct Progress {
  Reports seen;
  // The callback holds a pointer to this object, so the Progress has to outlive the call it is
  // passed to.
  ProgressCallback callback() {
    return [this](const std::string& label, double percent) { seen.emplace_back(label, percent); };
  }
  // Records the first report, then ends the wait, so a test reads one answer
  // without sleeping through a poll interval.
  ProgressCallback first_only() {
    return [this](const std::string& label, double percent) {
      seen.emplace_back(label, percent);
      // The exception leaves through the wait that made the report. Its code is one that the
      // backend does not use in these tests, so finding "Sentinel" at the caller shows that the
      // wait ended here and not by a failure of its own.
      throw AWSError("seen enough", "Sentinel");
    };
  }
};

// One task in the XML form of a DescribeImportImageTasks answer. The id is fixed, so the waits
// that read this answer have to ask for import-ami-0raw. The inner text goes in unescaped and may
// hold elements.
std::string import_task_item(const std::string& inner) {
  return "<importImageTaskSet><item><importTaskId>import-ami-0raw</importTaskId>" + inner + "</item></importImageTaskSet>";
}

// One reservation with one instance. Whatever is passed as more lands beside the state inside the
// instance item, which is how a test adds fields such as instanceType.
std::string instance_reservation(const std::string& id, const std::string& state, const std::string& more = {}) {
  return "<reservationSet><item><reservationId>r-1</reservationId><instancesSet><item><instanceId>" + id +
         "</instanceId><instanceState><name>" + state + "</name></instanceState>" + more +
         "</item></instancesSet></item></reservationSet>";
}

// Gives each test a temporary folder with a small disk image in it, and reads back what the
// loopback endpoint holds, so that tests can check the stored result as well as the requests.
class LiveImages : public testing::LiveBackendTest {
 protected:
  void SetUp() override {
    // The base class sets up first; this fixture only adds its image file to that.
    LiveBackendTest::SetUp();
    image = testing::write_pattern_file(folder.path() / "web01.vmdk", 1024);
  }

  // The object stored under `key`, null when there is none.
  static Json stored_object(const std::string& key) {
    // Fetches the endpoint's state anew on each call, so the result reflects uploads made just
    // before. Callers check is_object() before they read fields, because a missing key gives null.
    const Json state = endpoint().control("state");
    for (const Json& object : state["s3"]["objects"]) {
      if (object["key"] == key) return object;
    }
    return nullptr;
  }

  static Json only_instance() {
    const Json instances = endpoint().control("state")["ec2"]["instances"];
    // EXPECT_EQ does not stop the test. With no instance at all, at(0) below throws, which ends
    // the test instead of reading past the end.
    EXPECT_EQ(instances.size(), 1u);
    return instances.at(0);
  }

  TempFolder folder;
  std::filesystem::path image;
};

// What can be checked locally is checked first, so a hopeless upload costs no request. The file is
// looked at before the bucket: with both empty, the first case reports the file.
TEST_F(LiveImages, UploadRefusedBeforeAnyRequest) {
  auto aws = backend();
  const std::string missing = (folder.path() / "no-such" / "web01.vmdk").string();
  struct Case {
    std::string path;
    std::string bucket;
    Failure expected;
  };
  // A folder counts as no image, just like a missing path. In the last case only '/' is named as
  // wrong, because dots are allowed in a bucket name.
  const Case cases[] = {
      {"", "", {"Local disk image not found: (none set)", "FileNotFound"}},
      {"", BUCKET, {"Local disk image not found: (none set)", "FileNotFound"}},
      {missing, BUCKET, {"Local disk image not found: " + missing, "FileNotFound"}},
      {folder.path().string(), BUCKET, {"Local disk image not found: " + folder.path().string(), "FileNotFound"}},
      {image.string(), "", {"An S3 bucket is required for VM Import/Export", "InvalidParameterValue"}},
      {image.string(), "evil/../" + std::string(BUCKET),
       {"The S3 bucket name 'evil/../" + std::string(BUCKET) +
            "' may hold only lowercase letters, digits, dots and hyphens; it holds '/'.",
        "InvalidBucketName"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " | " + c.bucket);
    SourceServer server = server_named("web01");
    server.image_path = c.path;
    EXPECT_EQ(message_and_code(failure_of([&] { aws->vmie_upload_image(server, c.bucket); })), c.expected);
  }
  // Counted once after all cases, so a single request from any of them would show.
  EXPECT_EQ(request_count(), 0u);
}

TEST_F(LiveImages, UploadStoresUnderTheServersOwnKeyAndReportsTheBytesAsTheyGo) {
  // Reports show MiB sent of MiB and the rate, the percent rising and staying
  // below 100, which only the end of the whole upload reports.
  struct Case {
    std::string file;
    std::uint64_t size;
    std::string total;  // as the labels show it
  };
  // Covers an empty file, a tiny one and one of 150 MiB. The labels round to one decimal, so 1024
  // bytes, about 0.001 MiB, read as 0.0.
  const Case cases[] = {
      {"empty.raw", 0, "0.0"},
      {"web01.vmdk", 1024, "0.0"},
      {"big.vhd", 150 * MiB, "150.0"},
  };
  auto aws = backend();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = testing::write_pattern_file(folder.path() / c.file, c.size);
    SourceServer server = server_named("web01");
    server.image_path = path.string();
    Progress progress;
    const std::string key = aws->vmie_upload_image(server, BUCKET, progress.callback());
    // The folder part is host name and address, so two servers whose image files have the same
    // name do not overwrite each other.
    EXPECT_EQ(key, "vmie/web01-10.1.2.3/" + c.file);
    // Needs at least one "uploading" report and the final "uploaded" one. Stopping here also keeps
    // the size() - 2 index below from wrapping round.
    ASSERT_GE(progress.seen.size(), 2u);
    EXPECT_EQ(progress.seen.back(), (std::pair<std::string, double>{"uploaded", 100.0}));
    double last = 0;
    // Leaves out the last entry, which is the "uploaded" report at 100 and would break the 99.5
    // limit.
    for (std::size_t i = 0; i + 1 < progress.seen.size(); ++i) {
      const auto& [label, percent] = progress.seen[i];
      EXPECT_TRUE(label.starts_with("uploading ") && label.find(" of " + c.total + " MiB at ") != std::string::npos &&
                  label.ends_with(" MiB/s"))
          << label;
      // Equal values are allowed: the percent may stand still between two reports but must not
      // fall back.
      EXPECT_GE(percent, last);
      EXPECT_LE(percent, 99.5);
      last = percent;
    }
    // The report before the last already shows all bytes sent, for example "uploading 150.0 of
    // 150.0", while its percent is still held below 100.
    const std::string final_label = progress.seen[progress.seen.size() - 2].first;
    EXPECT_TRUE(final_label.starts_with("uploading " + c.total + " of " + c.total)) << final_label;
    const Json object = stored_object(key);
    ASSERT_TRUE(object.is_object());
    EXPECT_EQ(object["size"], c.size);
    // The hash is compared as well as the size, since parts put together in the wrong order would
    // still add up to the right size.
    EXPECT_EQ(object["sha256"], testing::file_sha256(path));
    // Removes the file at once, so the 150 MiB image does not stay on disk until the fixture goes.
    std::filesystem::remove(path);
  }
}

TEST_F(LiveImages, UploadFailuresKeepTheirCode) {
  auto aws = backend();
  SourceServer server = server_named("web01");
  server.image_path = image.string();

  // Arms a failure for the next PutObject, the operation that the fixture's 1024-byte image goes
  // up with.
  endpoint().fail_next("PutObject", 403, "AccessDenied", "Access Denied");
  // The message gains the prefix "S3 upload failed: ", but the code stays AccessDenied, so callers
  // can still act on it.
  EXPECT_EQ(message_and_code(failure_of([&] { aws->vmie_upload_image(server, BUCKET); })),
            Failure("S3 upload failed: " + refusal("s3", "PutObject", 403, "AccessDenied", "Access Denied"),
                    "AccessDenied"));

  // The operator's cancellation raised inside the transfer keeps its code, and
  // the upload never reports itself done.
  Progress progress;
  // Throws from inside the progress callback at the first report, so exactly one report is
  // recorded and a later "uploaded" would show up as a second.
  const auto cancelling = [&](const std::string& label, double percent) {
    progress.seen.emplace_back(label, percent);
    throw AWSError(CANCELLED_MESSAGE, CODE_CANCELLED);
  };
  EXPECT_EQ(message_and_code(failure_of([&] { aws->vmie_upload_image(server, BUCKET, cancelling); })),
            Failure("S3 upload failed: operation cancelled by operator", "Cancelled"));
  ASSERT_EQ(progress.seen.size(), 1u);
  EXPECT_TRUE(progress.seen[0].first.starts_with("uploading ")) << progress.seen[0].first;
}

// Compares the whole request form, so a field that is added, dropped or renamed fails the test,
// not only a wrong value.
TEST_F(LiveImages, ImportImageFields) {
  struct Case {
    std::string name;
    std::string image_format;
    std::string key;
    std::string os_name;
    std::string architecture;
    std::string role;
    std::string format;
    std::string platform;
    std::string import_architecture;
  };
  // The format is the server's own if set, else the extension of the key, else OVA, and is sent in
  // upper case. ARM64, aarch64 and AArch64 are all sent as arm64. An OS name with "windows" in any
  // case gives Windows; others, an empty one included, give Linux.
  const Case cases[] = {
      {"format from the key", "", "vmie/web01.vhd", "Microsoft Windows Server 2019", "x86_64", "", "VHD", "Windows", "x86_64"},
      {"the server's own format wins", "vmdk", "vmie/web01.vhd", "", "ARM64", "", "VMDK", "Linux", "arm64"},
      {"no extension", "", "vmie/web01", "Ubuntu 22.04", "aarch64", "vmimport-custom", "OVA", "Linux", "arm64"},
      {"windows in any case", "", "vmie/disk.raw", "WINDOWS 10", "AArch64", "", "RAW", "Windows", "arm64"},
  };
  auto aws = backend();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceServer server = server_named("web01");
    server.image_format = c.image_format;
    server.os_name = c.os_name;
    server.architecture = c.architecture;
    const std::string task_id = aws->vmie_import_image(server, BUCKET, c.key, c.role);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(task_id.rfind("import-ami-", 0), 0u);
    Form expected{{"Action", "ImportImage"},
                  {"Version", "2016-11-15"},
                  {"Description", "web01 migrated from on-premises"},
                  {"Platform", c.platform},
                  {"Architecture", c.import_architecture},
                  {"DiskContainer.1.Description", "web01"},
                  {"DiskContainer.1.Format", c.format},
                  {"DiskContainer.1.UserBucket.S3Bucket", BUCKET},
                  {"DiskContainer.1.UserBucket.S3Key", c.key}};
    // The role is left out of the request when none is given, so it cannot simply be expected as
    // an empty field.
    if (!c.role.empty()) expected["RoleName"] = c.role;
    EXPECT_EQ(form(endpoint().last_request()), expected);
    const Json tasks = endpoint().control("state")["ec2"]["import_tasks"];
    // The endpoint keeps the tasks of earlier cases too; the one just made is the last.
    EXPECT_EQ(tasks.back()["id"], task_id);
  }
}

// First the refusals made locally, without a request, then one that comes from the service, then
// an answer that lacks the task id.
TEST_F(LiveImages, ImportImageRefusals) {
  auto aws = backend();
  const SourceServer server = server_named("web01");
  const Failure both_required{"Both S3Bucket and S3Key are required for ImportImage", "InvalidParameterValue"};
  EXPECT_EQ(message_and_code(failure_of([&] { aws->vmie_import_image(server, "", "vmie/web01.vmdk"); })), both_required);
  EXPECT_EQ(message_and_code(failure_of([&] { aws->vmie_import_image(server, BUCKET, ""); })), both_required);
  EXPECT_EQ(message_and_code(failure_of([&] { aws->vmie_import_image(server, "10.0.0.1", "vmie/web01.vmdk"); })),
            Failure("The S3 bucket name '10.0.0.1' must not be formatted as an IP address.", "InvalidBucketName"));
  EXPECT_EQ(request_count(), 0u);

  // The backend adds a hint about the service role to this failure. No role was passed, so the
  // hint names the default one, vmimport.
  endpoint().fail_next("ImportImage", 400, "InvalidParameter", "The service role vmimport does not exist");
  EXPECT_EQ(message_and_code(failure_of([&] { aws->vmie_import_image(server, BUCKET, "vmie/web01.vmdk"); })),
            Failure("ImportImage failed: " +
                        refusal("ec2", "ImportImage", 400, "InvalidParameter", "The service role vmimport does not exist") +
                        "  (the VM Import/Export service role 'vmimport' must exist in this account)",
                    "InvalidParameter"));

  // An answer without a task id gives an empty one.
  answer_next("ImportImage", "<status>active</status>");
  // A missing id is not treated as a failure here, so whoever starts an import has to expect an
  // empty string.
  EXPECT_EQ(aws->vmie_import_image(server, BUCKET, "vmie/web01.vmdk"), "");
}

// Follows a task through the endpoint's own progress, not through prepared answers, and compares
// the result with the image and snapshot that the endpoint made.
TEST_F(LiveImages, ImportWaitFollowsTheTaskToItsImage) {
  // Makes the task finish at the second poll, which gives the two reports expected below: one part
  // of the way and one at 100.
  endpoint().control("config", {{"import_polls", 2}});
  auto aws = backend();
  const std::string task_id = aws->vmie_import_image(server_named("web01"), BUCKET, "vmie/web01.vmdk");
  Progress progress;
  const ImportTaskInfo result = aws->vmie_wait_for_import(task_id, progress.callback());
  const Json task = endpoint().control("state")["ec2"]["import_tasks"].at(0);
  EXPECT_EQ(result, (ImportTaskInfo{task_id, "completed", 100.0, task["image"], task["snapshot"], "", 0}));
  ASSERT_EQ(progress.seen.size(), 2u);
  EXPECT_GT(progress.seen[0].second, 0.0);
  EXPECT_LT(progress.seen[0].second, 100.0);
  // The last report has fixed words of its own and does not repeat the task's status.
  EXPECT_EQ(progress.seen[1], (std::pair<std::string, double>{"image imported", 100.0}));
  for (const Json& request : requests_of("DescribeImportImageTasks")) {
    EXPECT_EQ(form(request).at("ImportTaskId.1"), task_id);
  }
}

TEST_F(LiveImages, ImportWaitReadsEachAnswer) {
  struct Case {
    std::string answer;
    std::pair<std::string, double> first_report;
  };
  // The percent is read leniently: "45%" gives 45, "soon" gives 0, and 1e300 is held to 100.
  // Without a status message the label is the status in lower case. An empty task set is reported
  // as not visible yet instead of failing the wait.
  const Case cases[] = {
      {import_task_item("<status>active</status><statusMessage>converting</statusMessage><progress>45%</progress>"),
       {"converting", 45.0}},
      {import_task_item("<status>active</status><statusMessage>validating</statusMessage><progress>soon</progress>"),
       {"validating", 0.0}},
      {import_task_item("<status>Active</status>"), {"active", 0.0}},
      {import_task_item("<status>active</status><progress>1e300</progress>"), {"active", 100.0}},
      {"<importImageTaskSet/>", {"task not visible yet", 0.0}},
  };
  auto aws = backend();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    answer_next("DescribeImportImageTasks", c.answer);
    Progress progress;
    // first_only throws on the first report, so each prepared answer is read exactly once and no
    // poll interval is slept through.
    EXPECT_EQ(failure_of([&] { aws->vmie_wait_for_import("import-ami-0raw", progress.first_only()); }).code(),
              "Sentinel");
    EXPECT_EQ(progress.seen, (Reports{c.first_report}));
  }
}

TEST_F(LiveImages, ImportWaitEndsAtCompletedInAnyCase) {
  auto aws = backend();
  answer_next("DescribeImportImageTasks",
              import_task_item("<status>Completed</status><statusMessage>done</statusMessage><imageId>ami-0raw</imageId>"
                               "<snapshotDetailSet><item><snapshotId>snap-1</snapshotId></item>"
                               "<item><snapshotId>snap-2</snapshotId></item></snapshotDetailSet>"));
  // "Completed" is matched in any case and returned in lower case. The progress is 100 although
  // the answer gives none, and of the two snapshots the first is kept.
  EXPECT_EQ(aws->vmie_wait_for_import("import-ami-0raw"),
            (ImportTaskInfo{"import-ami-0raw", "completed", 100.0, "ami-0raw", "snap-1", "done", 0}));
  answer_next("DescribeImportImageTasks", import_task_item("<status>completed</status><imageId>ami-0raw</imageId>"));
  EXPECT_EQ(aws->vmie_wait_for_import("import-ami-0raw").snapshot_id, "");
  // Two waits made two requests, so a task that is already complete is recognised at the first
  // look.
  EXPECT_EQ(requests_of("DescribeImportImageTasks").size(), 2u);
}

// Covers tasks that end badly, a poll that is itself refused, and a stop request. They differ in
// code: ImportFailed, the service's own code, and Cancelled.
TEST_F(LiveImages, ImportWaitFailures) {
  auto aws = backend();
  struct Case {
    std::function<void()> arrange;
    Failure expected;
  };
  // deleted, failed and error all end the wait, and the status goes into the message in lower
  // case. With no status message the text simply ends after the colon and blank.
  const Case cases[] = {
      {[] { answer_next("DescribeImportImageTasks",
                        import_task_item("<status>deleted</status><statusMessage>ClientError: Disk validation failed"
                                         "</statusMessage>")); },
       {"Import task deleted: ClientError: Disk validation failed", "ImportFailed"}},
      {[] { answer_next("DescribeImportImageTasks", import_task_item("<status>FAILED</status><statusMessage>no"
                                                                     "</statusMessage>")); },
       {"Import task failed: no", "ImportFailed"}},
      {[] { answer_next("DescribeImportImageTasks", import_task_item("<status>error</status>")); },
       {"Import task error: ", "ImportFailed"}},
      {[] { endpoint().fail_next("DescribeImportImageTasks", 400, "InvalidConversionTaskId.Malformed", "bad id"); },
       {"DescribeImportImageTasks failed: " +
            refusal("ec2", "DescribeImportImageTasks", 400, "InvalidConversionTaskId.Malformed", "bad id"),
        "InvalidConversionTaskId.Malformed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.first);
    // Run just before the wait, because a prepared answer goes to the next request of its
    // operation.
    c.arrange();
    EXPECT_EQ(message_and_code(failure_of([&] { aws->vmie_wait_for_import("import-ami-0raw"); })), c.expected);
  }

  // A task the service gives up on.
  const std::string task_id = aws->vmie_import_image(server_named("web01"), BUCKET, "vmie/web01.vmdk");
  // Fails a task that was really started, to show that the endpoint's own failure reads the same
  // as the prepared "deleted" answer above.
  endpoint().control("ec2/import-tasks/fail", {{"importTaskId", task_id}, {"message", "ClientError: Unknown OS"}});
  EXPECT_EQ(message_and_code(failure_of([&] { aws->vmie_wait_for_import(task_id); })),
            Failure("Import task deleted: ClientError: Unknown OS", "ImportFailed"));

  // A stop request ends the wait before it asks anything.
  const std::size_t before = request_count();
  aws->request_stop();
  EXPECT_EQ(failure_of([&] { aws->vmie_wait_for_import(task_id); }).code(), "Cancelled");
  // An unchanged count shows that the stop is looked at before the first poll, not after it.
  EXPECT_EQ(request_count(), before);
}

TEST_F(LiveImages, LaunchSendsOneTaggedInstanceRequestAndWaitsForRunning) {
  // The instance answers "pending" once, so the launch waits one interval.
  endpoint().control("config", {{"instance_pending_polls", 1}});
  auto aws = backend();
  SourceServer server = server_named("web01");
  // 40.0 is sent as 40 and 100.9 as 100, since sizes are cut to whole GB. The 0 GB disk gets no
  // mapping, so the form below holds only two.
  server.disks = {disk("boot", 40.0), disk("data", 100.9), disk("scratch", 0.0)};
  const InstanceInfo launched = aws->launch_instance(server, AMI, "t3.large", target("ops"));

  const Json instance = only_instance();
  EXPECT_EQ(launched, (InstanceInfo{instance["id"], "running", "t3.large", instance["private_ip"],
                                    instance["public_ip"], AMI}));
  // The first poll sees pending and the second running; the third request fetches the details that
  // are returned, such as the addresses.
  EXPECT_EQ(requests_of("DescribeInstances").size(), 3u);  // two polls and the final look

  // A copy, since operator[] and erase below change the map.
  Form sent = form(requests_of("RunInstances").at(0));
  EXPECT_TRUE(std::regex_match(sent["ClientToken"], std::regex("[0-9a-f]{32}"))) << sent["ClientToken"];
  // The token differs from launch to launch, so its form is checked on its own and it is taken out
  // before the whole form is compared.
  sent.erase("ClientToken");
  EXPECT_EQ(sent, (Form{{"Action", "RunInstances"},
                        {"Version", "2016-11-15"},
                        {"ImageId", AMI},
                        {"InstanceType", "t3.large"},
                        {"MinCount", "1"},
                        {"MaxCount", "1"},
                        {"SubnetId", SUBNET},
                        {"SecurityGroupId.1", GROUP},
                        {"KeyName", "ops"},
                        {"BlockDeviceMapping.1.DeviceName", "/dev/sda1"},
                        {"BlockDeviceMapping.1.Ebs.VolumeSize", "40"},
                        {"BlockDeviceMapping.1.Ebs.VolumeType", "gp3"},
                        {"BlockDeviceMapping.1.Ebs.DeleteOnTermination", "true"},
                        {"BlockDeviceMapping.2.DeviceName", "/dev/sdf"},
                        {"BlockDeviceMapping.2.Ebs.VolumeSize", "100"},
                        {"BlockDeviceMapping.2.Ebs.VolumeType", "gp3"},
                        {"BlockDeviceMapping.2.Ebs.DeleteOnTermination", "true"},
                        {"TagSpecification.1.ResourceType", "instance"},
                        {"TagSpecification.1.Tag.1.Key", "Name"},
                        {"TagSpecification.1.Tag.1.Value", "web01"},
                        {"TagSpecification.1.Tag.2.Key", "migrated-from"},
                        {"TagSpecification.1.Tag.2.Value", "10.1.2.3"},
                        {"TagSpecification.1.Tag.3.Key", "managed-by"},
                        {"TagSpecification.1.Tag.3.Value", "onprem-to-varnmoor"}}));
}

TEST_F(LiveImages, LaunchDefaultsAndOneTokenPerLaunch) {
  endpoint().control("config", {{"instance_pending_polls", 0}});
  auto aws = backend();
  // With an empty address the migrated-from tag takes the host name, and with no disks no device
  // mappings are sent, so the AMI's own volumes apply.
  const SourceServer no_address = server_named("db01", "");  // no disks, no address
  aws->launch_instance(no_address, AMI, "", target());
  aws->launch_instance(no_address, AMI, "", target());
  const auto launches = requests_of("RunInstances");
  ASSERT_EQ(launches.size(), 2u);
  const Form first = form(launches[0]);
  EXPECT_EQ(first.at("InstanceType"), "m5.large");
  EXPECT_EQ(first.at("TagSpecification.1.Tag.2.Value"), "db01");  // migrated-from falls back to the host name
  EXPECT_EQ(first.count("KeyName"), 0u);
  EXPECT_EQ(first.count("BlockDeviceMapping.1.DeviceName"), 0u);
  // EC2 treats a repeated client token as the same request and answers with the first instance.
  // Two wanted launches of one server therefore need two tokens, and the instance count below
  // confirms that both took effect.
  EXPECT_NE(first.at("ClientToken"), form(launches[1]).at("ClientToken"));
  EXPECT_EQ(endpoint().control("state")["ec2"]["instances"].size(), 2u);
}

TEST_F(LiveImages, LaunchRefusals) {
  auto aws = backend();
  const SourceServer server = server_named("web01");
  TargetConfig no_subnet = target();
  no_subnet.subnet_id.clear();
  TargetConfig no_group = target();
  no_group.security_group_id.clear();
  // One message serves for a missing subnet and a missing group, so both cases expect the same
  // failure.
  const Failure unconfigured{"Target subnet and security group are required", "InvalidConfiguration"};
  EXPECT_EQ(message_and_code(failure_of([&] { aws->launch_instance(server, AMI, "", no_subnet); })), unconfigured);
  EXPECT_EQ(message_and_code(failure_of([&] { aws->launch_instance(server, AMI, "", no_group); })), unconfigured);
  EXPECT_EQ(message_and_code(failure_of([&] { aws->launch_instance(server, "", "", target()); })),
            Failure("No AMI available for web01", "InvalidConfiguration"));
  EXPECT_EQ(request_count(), 0u);

  // Only an empty AMI is refused locally. An id of the wrong form goes to the service, whose
  // refusal comes back with its code.
  EXPECT_EQ(message_and_code(failure_of([&] { aws->launch_instance(server, "image-1", "", target()); })),
            Failure("RunInstances failed: " + refusal("ec2", "RunInstances", 400, "InvalidAMIID.Malformed",
                                                      "Invalid id: \"image-1\" (expecting \"ami-...\")"),
                    "InvalidAMIID.Malformed"));

  // An answer can succeed and still hold no instance. The launch then has no id to wait for, so it
  // fails without a DescribeInstances request, as the last check shows.
  answer_next("RunInstances", "<reservationId>r-1</reservationId><instancesSet/>");
  EXPECT_EQ(message_and_code(failure_of([&] { aws->launch_instance(server, AMI, "", target()); })),
            Failure("RunInstances returned no instances", "UnexpectedResponse"));
  EXPECT_TRUE(requests_of("DescribeInstances").empty());
}

TEST_F(LiveImages, LaunchFailsWhenTheInstanceLeavesTheWayToRunning) {
  auto aws = backend();
  const std::string id = "i-0raw0000000000001";
  // None of these states leads to running, so waiting on would only use up the timeout. The
  // capitals in "Shutting-Down" show that the state is compared and reported in lower case.
  for (const std::string state : {"stopped", "terminated", "Shutting-Down", "stopping"}) {
    SCOPED_TRACE(state);
    answer_next("RunInstances", "<instancesSet><item><instanceId>" + id +
                                    "</instanceId><instanceState><name>pending</name></instanceState></item></instancesSet>");
    // Two answers are prepared per round, one for the launch and one for its first poll. Both
    // carry the same id, which the failure message then names.
    answer_next("DescribeInstances", instance_reservation(id, state));
    std::string lowered = state;
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(message_and_code(failure_of([&] { aws->launch_instance(server_named("web01"), AMI, "", target()); })),
              Failure("instance " + id + " went to state '" + lowered + "' while waiting for 'running'",
                      "InstanceNotRunning"));
  }
  // Four states, one poll each: after a failed wait the final look for details is skipped.
  EXPECT_EQ(requests_of("DescribeInstances").size(), 4u);  // no look after a failed wait
}

TEST_F(LiveImages, LaunchGoesOnWhenTheWaitTimesOutButNotWhenItFails) {
  // Keeps the instance pending for 100 polls, far longer than the wait lasts, so only the timeout
  // can end it.
  endpoint().control("config", {{"instance_pending_polls", 100}});
  RealAWSOptions impatient;
  // With a timeout of 0 the wait still polls once and then gives up. That is no failure of the
  // launch: the instance exists, and it is returned as pending.
  impatient.launch_wait_timeout = 0;
  auto aws = backend(testing::LoopbackEndpoint::credentials(), impatient);
  const InstanceInfo still_pending = aws->launch_instance(server_named("web01"), AMI, "", target());
  EXPECT_EQ(still_pending.state, "pending");
  EXPECT_EQ(still_pending.instance_id, only_instance()["id"]);
  EXPECT_EQ(requests_of("DescribeInstances").size(), 2u);  // one poll and the final look

  // A failing look ends the launch with its own failure.
  endpoint().fail_next("DescribeInstances", 403, "UnauthorizedOperation", "no describe");
  // The refusal comes after RunInstances has succeeded, so an instance for web02 exists although
  // the call throws.
  EXPECT_EQ(message_and_code(failure_of([&] { aws->launch_instance(server_named("web02"), AMI, "", target()); })),
            Failure("DescribeInstances failed: " +
                        refusal("ec2", "DescribeInstances", 403, "UnauthorizedOperation", "no describe"),
                    "UnauthorizedOperation"));

  // A stop request does not hold the launch itself back, but ends its wait.
  aws->request_stop();
  // Counted after the stop request, so the comparison below covers only the third launch.
  const std::size_t looks = requests_of("DescribeInstances").size();
  EXPECT_EQ(failure_of([&] { aws->launch_instance(server_named("web03"), AMI, "", target()); }).code(), "Cancelled");
  // web01, web02 and web03 each sent one: neither the failing look nor the stop request kept an
  // instance from being started.
  EXPECT_EQ(requests_of("RunInstances").size(), 3u);
  EXPECT_EQ(requests_of("DescribeInstances").size(), looks);
}

TEST_F(LiveImages, DescribeInstance) {
  endpoint().control("config", {{"instance_pending_polls", 0}});
  auto aws = backend();
  EXPECT_EQ(message_and_code(failure_of([&] { aws->describe_instance("i-0000000000000dead"); })),
            Failure("DescribeInstances failed: " +
                        refusal("ec2", "DescribeInstances", 400, "InvalidInstanceID.NotFound",
                                "The instance ID 'i-0000000000000dead' does not exist"),
                    "InvalidInstanceID.NotFound"));
  EXPECT_EQ(form(endpoint().last_request()).at("InstanceId.1"), "i-0000000000000dead");

  // EC2 may also answer with an empty set instead of an error. The backend then gives the same
  // code as the service's refusal above, so callers need to test for one code only.
  answer_next("DescribeInstances", "<reservationSet/>");
  EXPECT_EQ(message_and_code(failure_of([&] { aws->describe_instance("i-gone"); })),
            Failure("Instance i-gone not found", "InvalidInstanceID.NotFound"));

  // The first reservation that holds an instance; missing fields are empty.
  answer_next("DescribeInstances",
              "<reservationSet><item><reservationId>r-0</reservationId><instancesSet/></item></reservationSet>" +
                  instance_reservation("i-1", "running", "<instanceType>m5.xlarge</instanceType>"));
  // The first reservation has no instances and is passed over. Addresses and image id are absent
  // from the answer and come back as empty strings, not as a failure.
  EXPECT_EQ(aws->describe_instance("i-1"), (InstanceInfo{"i-1", "running", "m5.xlarge", "", "", ""}));
}

TEST_F(LiveImages, TerminateDoesNotWait) {
  endpoint().control("config", {{"instance_pending_polls", 0}});
  auto aws = backend();
  const InstanceInfo launched = aws->launch_instance(server_named("web01"), AMI, "", target());
  aws->terminate_instance(launched.instance_id);
  EXPECT_EQ(form(endpoint().last_request()).at("InstanceId.1"), launched.instance_id);
  // The state is still shutting-down, so the call came back without waiting for the instance to be
  // terminated.
  EXPECT_EQ(only_instance()["state"], "shutting-down");

  endpoint().fail_next("TerminateInstances", 403, "UnauthorizedOperation", "no terminate");
  EXPECT_EQ(message_and_code(failure_of([&] { aws->terminate_instance(launched.instance_id); })),
            Failure("TerminateInstances failed: " +
                        refusal("ec2", "TerminateInstances", 403, "UnauthorizedOperation", "no terminate"),
                    "UnauthorizedOperation"));
}

// Checks the mapping function directly, without a backend or endpoint. A device counts first, then
// a name that is a device path; the remaining disks get /dev/sda1 for the first and /dev/sdf
// onwards for the others.
TEST(BlockDeviceMappings, OnePerDiskWithDistinctNamesEC2Accepts) {
  struct Case {
    std::string name;
    std::vector<DiskSpec> disks;
    std::vector<std::pair<std::string, long long>> expected;  // device name, volume size
  };
  // 5.5 GB is raised to 8 and 100.9 cut to 100. Names claimed by any disk are set aside first:
  // with /dev/sdf claimed by the third disk, the second gets /dev/sdg. When /dev/sda1 is claimed,
  // an unnamed first disk starts at /dev/sdf. A 0 GB disk claims nothing, so its /dev/sdf stays
  // free.
  const Case cases[] = {
      {"sizes: none for 0 GB, at least 8, whole GB", {disk("a", 0), disk("b", 5.5), disk("c", 100.9)},
       {{"/dev/sda1", 8}, {"/dev/sdf", 100}}},
      {"neither device nor name", {disk("", 20)}, {{"/dev/sda1", 20}}},
      {"names that are no devices", {disk("boot", 30), disk("data", 40), disk("logs", 50)},
       {{"/dev/sda1", 30}, {"/dev/sdf", 40}, {"/dev/sdg", 50}}},
      {"device first, then a device-path name", {disk("boot", 30, "/dev/xvda"), disk("/dev/xvdb", 40)},
       {{"/dev/xvda", 30}, {"/dev/xvdb", 40}}},
      {"a later disk's device is skipped", {disk("boot", 30), disk("data", 40), disk("logs", 50, "/dev/sdf")},
       {{"/dev/sda1", 30}, {"/dev/sdg", 40}, {"/dev/sdf", 50}}},
      {"root device taken", {disk("data", 40), disk("boot", 30, "/dev/sda1")}, {{"/dev/sdf", 40}, {"/dev/sda1", 30}}},
      {"a 0 GB disk takes no name", {disk("boot", 30), disk("data", 40), disk("gone", 0, "/dev/sdf")},
       {{"/dev/sda1", 30}, {"/dev/sdf", 40}}},
      {"no disks", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceServer server = server_named("web01");
    server.disks = c.disks;
    // Starts as an array, not as null, because a server without disks is expected to give an empty
    // array.
    Json expected = Json::array();
    for (const auto& [device, size] : c.expected) {
      expected.push_back({{"DeviceName", device},
                          {"Ebs", {{"VolumeSize", size}, {"VolumeType", "gp3"}, {"DeleteOnTermination", true}}}});
    }
    EXPECT_EQ(RealAWS::block_device_mappings(server), expected);
  }

  // More unnamed disks than free device names: a clear refusal, not a clash.
  SourceServer crowded = server_named("web01");
  // The names that can be handed out are /dev/sda1 and /dev/sdf to /dev/sdz, 1 + 21 = 22 in all,
  // so 23 disks are one too many.
  crowded.disks.assign(23, disk("data", 10));
  EXPECT_EQ(failure_of([&] { RealAWS::block_device_mappings(crowded); }).code(), "InvalidConfiguration");
  crowded.disks.resize(22);
  // With 22 disks each name is used once, and the last disk gets the last letter.
  EXPECT_EQ(RealAWS::block_device_mappings(crowded).back()["DeviceName"], "/dev/sdz");
}

}  // namespace
}  // namespace varnmoor
