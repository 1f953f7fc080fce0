// An image upload resumed after an interruption, against the loopback
// endpoint: what S3 already holds (the parts of the recorded upload or of one
// nobody recorded, or the finished object) is not sent again, and the record
// the caller keeps follows the upload.
#include <gtest/gtest.h>

#include <fstream>

#include "live_backend_fixture.h"
#include "support/test_files.h"

namespace varnmoor {
namespace {

using testing::TempFolder;

constexpr const char* BUCKET = testing::LOOPBACK_BUCKET;
constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t IMAGE_BYTES = 20 * MiB;  // parts of 8, 8 and 4 MiB
constexpr const char* KEY = "vmie/web01-/web01.vmdk";  // the key of web01 without an IP address

class LiveUploadResume : public testing::LiveBackendTest {
 protected:
  void SetUp() override {
    LiveBackendTest::SetUp();
    server.hostname = "web01";
    server.method = MigrationMethod::VMIE;
    server.image_path = testing::write_pattern_file(folder.path() / "web01.vmdk", IMAGE_BYTES).string();
  }

  // One part at a time, so a refused part leaves exactly the parts before it.
  static std::unique_ptr<RealAWS> one_part_at_a_time(std::uint64_t chunk = 8 * MiB) {
    RealAWSOptions options;
    options.s3_transfer.max_concurrent_requests = 1;
    options.s3_transfer.multipart_chunksize = chunk;
    return backend(testing::LoopbackEndpoint::credentials(), options);
  }

  // An upload refused at its third part whose abort is refused too: parts 1
  // and 2 stay in S3 under the open upload, as a killed run leaves them.
  // Returns the record the upload asked its caller to keep.
  ImageUpload interrupted_upload() {
    endpoint().control("fault", {{"operation", "UploadPart"}, {"status", 403}, {"code", "AccessDenied"},
                                 {"contains", "partNumber=3"}});
    endpoint().fail_next("AbortMultipartUpload", 403, "AccessDenied", "Access Denied");
    std::vector<ImageUpload> records;
    ImageUploadOptions options;
    options.on_record = [&](const ImageUpload& record) { records.push_back(record); };
    EXPECT_THROW(one_part_at_a_time()->vmie_upload_image(server, BUCKET, {}, options), AWSError);
    EXPECT_EQ(records.size(), 1u) << "recorded once, when created";
    return records.at(0);
  }

  struct Resumed {
    std::vector<ImageUpload> records;
    std::vector<std::string> notes;
    long parts_sent = 0;
    long uploads_created = 0;
  };

  // Resumes the server's upload and counts what it sent.
  Resumed resume(const std::unique_ptr<RealAWS>& backend) {
    const long parts_before = endpoint().counts().operation("UploadPart");
    const long created_before = endpoint().counts().operation("CreateMultipartUpload");
    Resumed resumed;
    ImageUploadOptions options{.resume = true};
    options.on_record = [&](const ImageUpload& record) { resumed.records.push_back(record); };
    options.on_note = [&](const std::string& note) { resumed.notes.push_back(note); };
    EXPECT_EQ(backend->vmie_upload_image(server, BUCKET, {}, options), KEY);
    resumed.parts_sent = endpoint().counts().operation("UploadPart") - parts_before;
    resumed.uploads_created = endpoint().counts().operation("CreateMultipartUpload") - created_before;
    return resumed;
  }

  // The sha256 of the object at KEY; empty when there is none.
  static std::string stored_sha256() {
    const Json state = endpoint().control("state");
    for (const Json& object : state["s3"]["objects"]) {
      if (object["key"] == KEY) return object["sha256"];
    }
    return {};
  }

  static bool mentions(const std::vector<std::string>& notes, const std::string& text) {
    return notes.size() == 1 && notes[0].find(text) != std::string::npos;
  }

  TempFolder folder;
  SourceServer server;
};

TEST_F(LiveUploadResume, TheRecordedUploadGetsOnlyItsMissingPartWhateverTheSettingsNowSay) {
  for (const std::uint64_t chunk_now : {8 * MiB, 5 * MiB}) {
    SCOPED_TRACE(chunk_now);
    endpoint().control("reset", Json::object());
    const ImageUpload record = interrupted_upload();
    EXPECT_EQ(record.part_size, 8 * MiB);
    EXPECT_FALSE(record.completed);
    server.run.edit().image_upload = record;

    const Resumed resumed = resume(one_part_at_a_time(chunk_now));
    EXPECT_EQ(resumed.parts_sent, 1) << "parts 1 and 2 are in S3 already";
    EXPECT_EQ(resumed.uploads_created, 0);
    EXPECT_TRUE(mentions(resumed.notes, "resuming upload " + record.upload_id)) << resumed.notes.front();
    EXPECT_TRUE(mentions(resumed.notes, "2 part(s), 16.0 MiB, already in S3")) << resumed.notes.front();
    EXPECT_EQ(stored_sha256(), testing::file_sha256(server.image_path));
    ImageUpload finished = record;
    finished.completed = true;
    EXPECT_EQ(resumed.records, std::vector<ImageUpload>{finished});
  }
}

TEST_F(LiveUploadResume, AnUploadNobodyRecordedIsFoundByItsKeyAndRecordedBeforeAnyPart) {
  endpoint().control("s3/uploads", {{"bucket", BUCKET}, {"key", KEY}, {"parts", {1}}});  // older, not ours
  const ImageUpload lost = interrupted_upload();  // killed before its record reached the disk
  ASSERT_FALSE(server.run->image_upload);

  const Resumed resumed = resume(one_part_at_a_time());
  EXPECT_EQ(resumed.parts_sent, 1);
  EXPECT_EQ(resumed.uploads_created, 0);
  EXPECT_TRUE(mentions(resumed.notes, "resuming upload " + lost.upload_id)) << resumed.notes.front();
  ASSERT_EQ(resumed.records.size(), 2u);
  EXPECT_EQ(resumed.records[0], lost) << "the newest open upload of the key, recorded before its parts";
  EXPECT_TRUE(resumed.records[1].completed);
  EXPECT_EQ(stored_sha256(), testing::file_sha256(server.image_path));
}

TEST_F(LiveUploadResume, AFinishedObjectHoldingTheImageIsNotSentAgain) {
  // As a kill leaves the record: completed on disk, or the completion not yet
  // written (S3 no longer knows the upload), or no record at all.
  struct Case {
    const char* name;
    bool recorded;
    bool completed;
  };
  for (const Case c : {Case{"completed on record", true, true}, Case{"completion unrecorded", true, false},
                       Case{"no record", false, false}}) {
    SCOPED_TRACE(c.name);
    endpoint().control("reset", Json::object());
    std::optional<ImageUpload> record;
    ImageUploadOptions options;
    options.on_record = [&](const ImageUpload& kept) { record = kept; };
    one_part_at_a_time()->vmie_upload_image(server, BUCKET, {}, options);
    ASSERT_TRUE(record && record->completed);
    record->completed = c.completed;
    server.run.edit().image_upload = c.recorded ? record : std::nullopt;

    const Resumed resumed = resume(one_part_at_a_time());
    EXPECT_EQ(resumed.parts_sent, 0);
    EXPECT_EQ(resumed.uploads_created, 0);
    EXPECT_EQ(endpoint().counts().operation("PutObject"), 0);
    EXPECT_TRUE(mentions(resumed.notes, "already holds the disk image")) << resumed.notes.front();
  }
}

// A cancelled upload is no failure: it stays open in S3, on record, for the
// resume that finishes it, and nothing is aborted.
TEST_F(LiveUploadResume, ACancelledUploadStaysOpenForTheResume) {
  std::vector<ImageUpload> records;
  bool aborted = false;
  ImageUploadOptions options;
  options.on_record = [&](const ImageUpload& record) { records.push_back(record); };
  options.on_aborted = [&] { aborted = true; };
  const ProgressCallback cancel = [](const std::string&, double) { throw AWSError("cancelled by operator", "Cancelled"); };
  try {
    one_part_at_a_time()->vmie_upload_image(server, BUCKET, cancel, options);
    ADD_FAILURE() << "not cancelled";
  } catch (const AWSError& error) {
    EXPECT_TRUE(error.is_cancelled()) << error.what();
  }
  EXPECT_FALSE(aborted);
  EXPECT_EQ(endpoint().counts().operation("AbortMultipartUpload"), 0);
  ASSERT_EQ(records.size(), 1u);
  const Json open = endpoint().control("state")["s3"]["open_uploads"];
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]["upload_id"], records[0].upload_id);

  server.run.edit().image_upload = records[0];
  const Resumed resumed = resume(one_part_at_a_time());
  EXPECT_EQ(resumed.uploads_created, 0);
  EXPECT_EQ(stored_sha256(), testing::file_sha256(server.image_path));
}

// Reading a large image to compare it with the object says so, and a cancel
// stops it before anything is sent.
TEST_F(LiveUploadResume, ComparingTheImageWithTheObjectShowsAndCanBeCancelled) {
  one_part_at_a_time()->vmie_upload_image(server, BUCKET);
  const long requests_before = static_cast<long>(request_count());
  std::vector<std::string> labels;
  const ProgressCallback cancel_while_comparing = [&](const std::string& label, double) {
    labels.push_back(label);
    throw AWSError("cancelled by operator", "Cancelled");
  };
  try {
    one_part_at_a_time()->vmie_upload_image(server, BUCKET, cancel_while_comparing, ImageUploadOptions{.resume = true});
    ADD_FAILURE() << "not cancelled";
  } catch (const AWSError& error) {
    EXPECT_TRUE(error.is_cancelled()) << error.what();
  }
  EXPECT_EQ(labels, std::vector<std::string>{std::string("comparing the image with s3://") + BUCKET + "/" + KEY});
  EXPECT_EQ(static_cast<long>(request_count()) - requests_before, 1) << "the HEAD alone";
}

TEST_F(LiveUploadResume, WhatDoesNotHoldTheImageIsUploadedAfresh) {
  // An object of the same size at the key, one byte different (an older image).
  std::filesystem::create_directory(folder.path() / "older");
  const auto other = testing::write_pattern_file(folder.path() / "older" / "web01.vmdk", IMAGE_BYTES);
  {
    std::fstream file(other, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(12 * MiB);
    file.put('\x5A');
  }
  SourceServer older = server;
  older.image_path = other.string();
  std::optional<ImageUpload> gone;
  ImageUploadOptions keep;
  keep.on_record = [&](const ImageUpload& record) { gone = record; };
  one_part_at_a_time()->vmie_upload_image(older, BUCKET, {}, keep);
  ASSERT_TRUE(gone);
  gone->completed = false;  // recorded open, but S3 completed it with other bytes

  for (const bool recorded : {false, true}) {
    SCOPED_TRACE(recorded);
    server.run.edit().image_upload = recorded ? gone : std::nullopt;
    const Resumed resumed = resume(one_part_at_a_time());
    EXPECT_EQ(resumed.uploads_created, 1);
    EXPECT_EQ(resumed.parts_sent, 3);
    EXPECT_EQ(stored_sha256(), testing::file_sha256(server.image_path));
    if (recorded) EXPECT_TRUE(mentions(resumed.notes, "is no longer open in S3")) << resumed.notes.front();
    // Put the older object back for the next round.
    one_part_at_a_time()->vmie_upload_image(older, BUCKET);
  }
}

}  // namespace
}  // namespace varnmoor
