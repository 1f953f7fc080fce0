// Streaming uploads landing byte-identical in the loopback endpoint and in
// s3rver, an independent S3 implementation; and how an upload fails.
#include <gtest/gtest.h>

#include <algorithm>

#include "provider/aws_error.h"
#include "stdlib_aws/std_s3.h"
#include "stdlib_aws/xml.h"
#include "support/loopback_endpoint.h"
#include "support/test_files.h"

namespace varnmoor {
namespace {

using testing::LoopbackEndpoint;
using testing::TempFolder;

// Taken from the default settings, so the sizes below stay on the edge between one PUT and a
// multipart upload if the default changes; only the case name "exactly 8 MiB" would then be out of
// date.
constexpr std::uint64_t P = S3TransferSettings{}.multipart_chunksize;  // also the threshold

// The name is more than a label: it becomes part of the key, and in s3rver part of a file name on
// disk. Its spaces put the key encoding to work.
struct SizeCase {
  std::string name;
  std::uint64_t size;
  // The part sizes in order, adding up to size. A single entry stands for one PutObject, which is
  // also how the empty file is stored: {0}, not an empty list.
  std::vector<std::uint64_t> parts;  // as stored
};

// The order counts: the loopback test below compares the request log by position, with request 0
// from the first case, 1 to 4 from the multipart one and 5 from the empty file.
const std::vector<SizeCase> SIZES = {
    {"exactly 8 MiB", P, {P}},
    {"one byte more", P + 1, {P, 1}},
    {"empty", 0, {0}},
};

// The bytes the callback reported in all; it is called at least once.
std::uint64_t upload(const StdS3& s3, const std::filesystem::path& file, const std::string& bucket,
                     const std::string& key) {
  std::uint64_t total = 0;
  int calls = 0;
  s3.upload_file(file, bucket, key, [&](std::uint64_t bytes) {
    total += bytes;
    ++calls;
  });
  // For the empty file the total is 0 whether or not the callback ran, so the count of calls is
  // what shows that it did.
  EXPECT_GE(calls, 1);
  return total;
}

// With one request in flight, parts go out in number order. Tests that fail "the second part" or
// count the parts sent before a stop need this, since at the default concurrency either part may
// arrive first.
StdS3::UploadOptions one_part_at_a_time() {
  StdS3::UploadOptions options;
  options.settings.max_concurrent_requests = 1;
  return options;
}

TEST(S3Upload, SingleAndMultipartLandByteIdenticalInTheLoopbackEndpoint) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  for (const SizeCase& c : SIZES) {
    SCOPED_TRACE(c.name);
    const auto file = testing::write_pattern_file(folder.path() / "image.raw", c.size);
    // The bytes C3 BC are a UTF-8 "ü", so together with the spaces the key has to be
    // percent-encoded on the wire and still be stored as written here.
    const std::string key = "vmie/" + c.name + " \xC3\xBC.raw";
    EXPECT_EQ(upload(s3, file, testing::LOOPBACK_BUCKET, key), c.size);
    Json stored;
    const Json state = endpoint.control("state");
    // The endpoint is not reset between cases, so objects from earlier rounds are listed too and
    // the right one is found by its key. If none matches, stored stays null and the assertion
    // after the loop prints the state.
    for (const Json& object : state["s3"]["objects"]) {
      if (object["key"] == key) stored = object;
    }
    ASSERT_TRUE(stored.is_object()) << state.dump();
    EXPECT_EQ(stored["size"], c.size);
    EXPECT_EQ(stored["sha256"], testing::file_sha256(file));
    EXPECT_EQ(stored["parts"], Json(c.parts));
  }
  // What went over the wire: one PUT each for the single uploads, create + two
  // parts (at once, in either order) + complete for the multipart one, every
  // request with its payload hash and every body with its Content-MD5.
  std::vector<std::string> operations;
  // The log is compared exactly further down, so the control calls made above must not show up in
  // it.
  for (const Json& request : endpoint.requests()) {
    operations.push_back(request["operation"]);
    EXPECT_EQ(testing::logged_header(request, "x-amz-content-sha256"), request["body_sha256"]);
    // An MD5 is 16 bytes, which base64 turns into 24 characters, padding included.
    if (request["method"] == "PUT") EXPECT_EQ(testing::logged_header(request, "content-md5").size(), 24u);
    // The bucket is the first path segment and not part of the host name. rfind(prefix, 0) == 0 is
    // a "starts with" test.
    EXPECT_EQ(request["path"].get<std::string>().rfind("/varnmoor-images/vmie/", 0), 0u);
  }
  EXPECT_EQ(operations, (std::vector<std::string>{"PutObject", "CreateMultipartUpload", "UploadPart", "UploadPart",
                                                  "CompleteMultipartUpload", "PutObject"}));
  const Json requests = endpoint.requests();
  EXPECT_EQ(requests[0]["target"], "/varnmoor-images/vmie/exactly%208%20MiB%20%C3%BC.raw");
  // A parameter without a value goes out with its equals sign, the same form that the signature's
  // canonical query uses.
  EXPECT_EQ(requests[1]["query"], "uploads=");
  // The first 22 characters are "partNumber=N&uploadId=" for a one-digit N; the upload id after
  // them differs from run to run and is cut off.
  std::vector<std::string> part_queries = {requests[2]["query"].get<std::string>().substr(0, 22),
                                           requests[3]["query"].get<std::string>().substr(0, 22)};
  std::sort(part_queries.begin(), part_queries.end());
  EXPECT_EQ(part_queries, (std::vector<std::string>{"partNumber=1&uploadId=", "partNumber=2&uploadId="}));
  EXPECT_EQ(testing::logged_header(requests[4], "content-type"), "application/xml");
  EXPECT_EQ(requests[4]["body"].get<std::string>().rfind("<CompleteMultipartUpload><Part><PartNumber>1</PartNumber>"
                                                         "<ETag>&quot;", 0), 0u);
  // An empty file still sends a PutObject, with a body of no bytes, so that the object comes to
  // exist.
  EXPECT_EQ(requests[5]["body_size"], 0);
}

TEST(S3Upload, SingleAndMultipartLandByteIdenticalInS3rver) {
  TempFolder folder;
  const auto data = folder.path() / "s3rver-data";
  std::filesystem::create_directories(data);
  const std::string runner = testing::fixture("s3rver/run_s3rver.js");
  // Checked before the process is started, so a missing npm package gives this hint and not an
  // unclear start-up failure.
  ASSERT_TRUE(std::filesystem::exists(testing::fixture("node_modules/s3rver")))
      << "s3rver is missing: run scripts/install-deps (npm install in tests/fixtures)";
  testing::PeerProcess s3rver({"node", runner, data.string(), "varnmoor-images"});
  Credentials credentials;
  credentials.access_key_id = "S3RVER";
  credentials.secret_access_key = "S3RVER";
  credentials.region = "us-east-1";
  const StdS3 s3(credentials, s3rver.url());
  for (const SizeCase& c : SIZES) {
    SCOPED_TRACE(c.name);
    const auto file = testing::write_pattern_file(folder.path() / "image.raw", c.size);
    const std::string key = "vmie/" + c.name + " \xC3\xBC.raw";
    EXPECT_EQ(upload(s3, file, "varnmoor-images", key), c.size);
    // s3rver keeps an object's bytes in a file named after the key with this suffix. Reading it
    // from disk compares what was stored without going through the client under test.
    const auto stored = data / "varnmoor-images" / "vmie" / (c.name + " \xC3\xBC.raw._S3rver_object");
    ASSERT_TRUE(std::filesystem::exists(stored)) << stored;
    EXPECT_EQ(std::filesystem::file_size(stored), c.size);
    EXPECT_EQ(testing::file_sha256(stored), testing::file_sha256(file));
    // What a resumed run compares with the local file. (s3rver makes its own
    // ETag for a multipart object, not S3's MD5 of the parts' MD5s.)
    const auto object = s3.head_object("varnmoor-images", key);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->size, c.size);
    // The sizes P and 0 are stored by one PUT, where the ETag depends on the content alone and can
    // be worked out from the local file and its plan.
    if (c.parts.size() == 1) EXPECT_EQ(object->etag, StdS3::expected_etag(file, StdS3::plan_upload(c.size)));
  }
  try {
    // Ten bytes stay under the threshold, so the request that meets the missing bucket is a
    // PutObject and the message carries that name.
    upload(s3, testing::write_pattern_file(folder.path() / "small", 10), "no-such-bucket", "k");
    ADD_FAILURE() << "no failure";
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "NoSuchBucket");
    EXPECT_EQ(std::string(error.what()).rfind("s3.PutObject failed (HTTP 404): NoSuchBucket - ", 0), 0u) << error.what();
  }
}

TEST(S3Upload, AFailureEndsTheUploadWithItsStepsLabelAndAbortsNothing) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  // One byte over the threshold gives two parts, the second of one byte: the smallest upload that
  // passes through creation, two parts and completion.
  const auto large = testing::write_pattern_file(folder.path() / "large.raw", P + 1);
  struct Case {
    std::string label;
    // Handed to the endpoint as it is. "after": 1 lets one matching request through before the
    // fault strikes, so part 1 is stored and part 2 refused.
    Json fault;
    // Only the beginning is compared, because a network error goes on with text from the system.
    std::string message_prefix;
    std::string code;
  };
  const Case cases[] = {
      {"second part refused",
       {{"operation", "UploadPart"}, {"after", 1}, {"status", 500}, {"code", "InternalError"}, {"message", "try later"}},
       "s3.UploadPart 2 failed (HTTP 500): InternalError - try later", "InternalError"},
      {"completion refused",
       {{"operation", "CompleteMultipartUpload"}, {"status", 400}, {"code", "InvalidPart"}, {"message", "gone"}},
       "s3.CompleteMultipartUpload failed (HTTP 400): InvalidPart - gone", "InvalidPart"},
      {"creation refused",
       {{"operation", "CreateMultipartUpload"}, {"status", 403}, {"code", "AccessDenied"}, {"message", "Access Denied"}},
       "s3.CreateMultipartUpload failed (HTTP 403): AccessDenied - Access Denied", "AccessDenied"},
      {"connection dropped during a part", {{"operation", "UploadPart"}, {"drop", true}},
       "network error calling s3 s3.PutObject: ", "NetworkError"},
      // S3 answers a completion 200 at once and reports its failure in the body.
      {"completion failed inside a 200",
       {{"operation", "CompleteMultipartUpload"},
        {"raw", {{"status", 200}, {"content_type", "application/xml"},
                 {"body", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Error><Code>InternalError</Code>"
                          "<Message>We encountered an internal error. Please try again.</Message></Error>"}}}},
       "s3.CompleteMultipartUpload failed (HTTP 200): InternalError - We encountered an internal error. Please try again.",
       "InternalError"},
      {"completion answered 200 without a result", {{"operation", "CompleteMultipartUpload"}, {"raw", {{"status", 200}}}},
       "s3.CompleteMultipartUpload failed (HTTP 200):  - ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Comes before the new fault and clears what the last case left. Otherwise open_uploads[0]
    // below could be an earlier case's upload.
    endpoint.control("reset", Json::object());
    endpoint.control("fault", c.fault);
    std::uint64_t seen = 0;
    StdS3::UploadOptions options = one_part_at_a_time();  // "the second part" is the second sent
    options.on_bytes = [&](std::uint64_t n) { seen += n; };
    try {
      s3.upload_file(large, testing::LOOPBACK_BUCKET, "vmie/large.raw", options);
      ADD_FAILURE() << "no failure";
    } catch (const AWSError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.message_prefix, 0), 0u) << error.what();
      EXPECT_EQ(error.code(), c.code);
    }
    // Progress may not run past the file size, even when the failure comes after both parts were
    // sent.
    EXPECT_LE(seen, P + 1);
    const Json state = endpoint.control("state")["s3"];
    EXPECT_EQ(state["objects"], Json::array());
    // S3 aborts a multipart upload with a DELETE request. Without one, the parts already stored
    // remain there for a resumed run.
    for (const Json& request : endpoint.requests()) EXPECT_NE(request["method"], "DELETE");  // nothing aborted
    if (c.label == "second part refused") EXPECT_EQ(state["open_uploads"][0]["parts"], Json({1}));
    // Matches the three labels that begin with "completion", so renaming one drops this check for
    // it. Both parts stay stored and the upload stays open, including when the failure came inside
    // a 200.
    if (c.label.rfind("completion", 0) == 0) EXPECT_EQ(state["open_uploads"][0]["parts"], Json({1, 2}));
  }
}

// "." and ".." are ordinary characters of an S3 key. The path goes out as it
// was signed: squashed by the HTTP layer, the signature failed, and a server
// that does not check would have stored another key.
// S3 made the upload but its answer never came: the upload goes on in it,
// and no second one is made. With nothing made, the failure stands.
TEST(S3Upload, ACreationWhoseAnswerWasLostGoesOnInTheUploadS3Made) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  const auto large = testing::write_pattern_file(folder.path() / "large.raw", P + 1);
  std::string created;
  StdS3::UploadOptions options;
  options.on_upload_created = [&](const std::string& id, const UploadPlan&) { created = id; };

  // The endpoint creates the upload and then withholds the answer, so the client sees a network
  // failure although the upload exists.
  endpoint.control("fault", {{"operation", "CreateMultipartUpload"}, {"lose_answer", true}});
  s3.upload_file(large, testing::LOOPBACK_BUCKET, "vmie/large.raw", options);
  EXPECT_EQ(endpoint.counts().operation("CreateMultipartUpload"), 1);
  EXPECT_FALSE(created.empty()) << "the upload found is recorded like a new one";
  const Json state = endpoint.control("state")["s3"];
  // Nothing left open means the upload that was found is the one completed, with no orphan beside
  // it.
  EXPECT_EQ(state["open_uploads"], Json::array());
  ASSERT_EQ(state["objects"].size(), 1u);
  EXPECT_EQ(state["objects"][0]["sha256"], testing::file_sha256(large));

  // Also clears the request counts: the first upload sent two parts, and the count of zero at the
  // end would fail with them included.
  endpoint.control("reset", Json::object());
  endpoint.control("fault", {{"operation", "CreateMultipartUpload"}, {"drop", true}});  // dropped before S3 acted
  try {
    s3.upload_file(large, testing::LOOPBACK_BUCKET, "vmie/large.raw", options);
    ADD_FAILURE() << "no failure";
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "NetworkError") << error.what();
  }
  EXPECT_EQ(endpoint.counts().operation("UploadPart"), 0);
}

TEST(S3Upload, KeysWithDotSegmentsArriveAsSigned) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  const auto file = testing::write_pattern_file(folder.path() / "f", 10);
  // Squashing would give other keys: "vmie/../escape.raw" would become "escape.raw", and
  // "../up.raw" would even leave the bucket's part of the path. ".hidden" and "..x" merely begin
  // with dots and are ordinary names.
  const std::vector<std::string> keys = {"vmie/../escape.raw", "vmie/./here.raw", "../up.raw", "./dot.raw",
                                         "vmie/a/..", "vmie//double.raw", "vmie/.hidden/..x"};
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_NO_THROW(s3.upload_file(file, testing::LOOPBACK_BUCKET, key));
  }
  const Json state = endpoint.control("state");
  std::vector<std::string> stored;
  for (const Json& object : state["s3"]["objects"]) stored.push_back(object["key"]);
  std::sort(stored.begin(), stored.end());
  std::vector<std::string> expected = keys;
  std::sort(expected.begin(), expected.end());
  // Comparing the full sorted lists catches a changed key as well as two keys that fell together
  // into one object.
  EXPECT_EQ(stored, expected);
}

TEST(S3Upload, CreateAnswerThatIsNotXmlSendsNoPart) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  endpoint.control("fault", {{"operation", "CreateMultipartUpload"}, {"raw", {{"status", 200}, {"body", "ok"}}}});
  EXPECT_THROW(s3.upload_file(testing::write_pattern_file(folder.path() / "f", P + 1), testing::LOOPBACK_BUCKET, "k"),
               XmlParseError);
  // An answer that arrived but can't be read is not treated like a lost one: the creation is
  // neither repeated nor followed by a search for the upload.
  EXPECT_EQ(endpoint.requests().size(), 1u);
}

TEST(S3Upload, CancellingInTheCallbackStopsThePartsAndCompletesNothing) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  // Four full parts and one of a single byte: five in all, so fewer than five UploadPart requests
  // shows that the upload stopped early.
  const auto file = testing::write_pattern_file(folder.path() / "f", 4 * P + 1);
  StdS3::UploadOptions options = one_part_at_a_time();
  options.settings.max_bandwidth = 8 * MIB;  // the whole file takes four seconds or more
  // An exception thrown by the callback is the way to cancel; it must come out of upload_file with
  // its own code and not be wrapped as a network error.
  options.on_bytes = [](std::uint64_t) { throw AWSError("operation cancelled by operator", "Cancelled"); };
  try {
    s3.upload_file(file, testing::LOOPBACK_BUCKET, "k", options);
    ADD_FAILURE() << "no failure";
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "Cancelled");
  }
  // The first report, a quarter of a second in, stops the upload: the part in flight ends there, and nothing is completed.
  EXPECT_LT(endpoint.counts().operation("UploadPart"), 5);
  EXPECT_EQ(endpoint.counts().operation("CompleteMultipartUpload"), 0);
  // A file that can't be found is a local error and keeps its standard library type, so callers
  // that catch only AWSError do not see it.
  EXPECT_THROW(s3.upload_file(folder.path() / "missing.raw", testing::LOOPBACK_BUCKET, "k"),
               std::filesystem::filesystem_error);
}

// A worker uploads image after image: each goes out on the worker's kept
// connection, whether in one request or in parts sent one at a time, so a
// fleet's uploads open no connection per upload.
TEST(S3Upload, UploadsOfOneThreadShareItsKeptConnection) {
  LoopbackEndpoint endpoint;
  TempFolder folder;
  const StdS3 s3(LoopbackEndpoint::credentials(), endpoint.url());
  for (const std::uint64_t size : {std::uint64_t{1000}, std::uint64_t{2000}, 2 * P + 1}) {
    const auto file = testing::write_pattern_file(folder.path() / ("f" + std::to_string(size)), size);
    s3.upload_file(file, testing::LOOPBACK_BUCKET, "k" + std::to_string(size), one_part_at_a_time());
  }
  EXPECT_EQ(endpoint.counts().operation("PutObject"), 2);
  EXPECT_EQ(endpoint.counts().operation("UploadPart"), 3);
  EXPECT_EQ(endpoint.counts().connections, 1);
}

}  // namespace
}  // namespace varnmoor
