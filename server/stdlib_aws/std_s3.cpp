/*
 * Uploads a local file to S3 as one object, either in a single PUT or in parts sent in parallel.
 * upload_file stamps the file and makes a plan, and the plan then fixes the offset and size of
 * each part for sending as well as for checking parts kept from an earlier attempt. The stamp is
 * compared again once the bytes have been sent; for a multipart upload that comes before
 * completion, the step that creates the object. A failed multipart upload is not aborted here: it
 * stays open until the caller resumes it or calls abort_multipart_upload.
 */
#include "stdlib_aws/std_s3.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <map>
#include <system_error>

#include "provider/aws_error.h"
#include "stdlib_aws/api_error.h"
#include "stdlib_aws/digest.h"
#include "stdlib_aws/parallel_parts.h"
#include "stdlib_aws/s3_readers.h"
#include "stdlib_aws/xml.h"
#include "util/text.h"
#include "util/xml_escape.h"

namespace varnmoor {

namespace {

constexpr const char* OCTET_STREAM = "application/octet-stream";

bool stored(long status) { return status == 200 || status == 201; }

// S3 answers CompleteMultipartUpload with 200 before the work is done and
// reports a failure as an <Error> document in that 200's body; only a
// CompleteMultipartUploadResult means the object exists.
bool completed_upload(const HttpResponse& answer) {
  if (!stored(answer.status)) return false;
  try {
    return std::string_view(wire::xml(answer.body).root().name()) == "CompleteMultipartUploadResult";
  } catch (const XmlParseError&) {
    // A body that is not XML is no proof of an object either, so it counts as a failure.
    return false;
  }
}

// Gives an empty string when the header is missing. multipart_etag then finds a part without an
// MD5 and returns empty, which turns off the final comparison in complete.
std::string etag_of(const HttpResponse& answer) {
  const auto etag = answer.headers.find("etag");
  return etag == answer.headers.end() ? std::string() : s3_readers::unquoted_etag(etag->second);
}

// Tests the shape only: 32 hex digits in either case. A multipart ETag fails it because of its
// dash and part count.
bool is_plain_md5(const std::string& etag) {
  return etag.size() == 32 && std::all_of(etag.begin(), etag.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// What the file was when the upload began: a later difference means it was written meanwhile.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtime_s = 0;
  // Tells apart two writes within the same second that leave the size unchanged, where the file
  // system records finer times.
  long mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;

  // stat follows symbolic links, so the stamp is that of the file whose bytes are read, not of the
  // link.
  static FileStamp of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      throw std::filesystem::filesystem_error("cannot read the disk image", path, std::error_code(errno, std::generic_category()));
    }
    return {static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec};
  }
};

// Hands bytes on at most every quarter second and the rest at the end, so a
// long local read (the parts already in S3 checked against the file) shows
// progress and gives a cancel a chance without a report per part.
class ThrottledBytes {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ThrottledBytes(const StdS3::Callback& report) : report_(report) {}
  void add(std::uint64_t bytes) {
    pending_ += bytes;
    // last_ starts at construction, so a read shorter than a quarter second is reported only by
    // the closing flush, which the user of this class has to call.
    if (Clock::now() - last_ >= std::chrono::milliseconds(250)) flush();
  }
  void flush() {
    // With no callback set, the count is simply discarded; a flush with nothing pending makes no
    // report.
    if (report_ && pending_ > 0) report_(pending_);
    pending_ = 0;
    last_ = Clock::now();
  }

 private:
  // Held by reference, so the callback has to outlive this object.
  const StdS3::Callback& report_;
  std::uint64_t pending_ = 0;
  Clock::time_point last_ = Clock::now();
};

}  // namespace

// What one upload_file call shares among its steps and part threads, which only read it. options
// is a reference to the caller's object, so an Upload must not outlive that call.
struct StdS3::Upload {
  std::filesystem::path path;
  std::string bucket;
  std::string key;
  std::string object;  // the request path
  const UploadOptions& options;
  FileStamp stamp;
  UploadPlan plan;

  // Each call makes a new limiter, which the workers of that run share; this is what makes
  // max_bandwidth a cap on the whole upload rather than on each thread. Call it once per upload,
  // since two runs side by side would each get the full rate.
  ParallelPartsOptions parallel(int workers) const {
    ParallelPartsOptions parallel;
    parallel.workers = workers;
    parallel.on_bytes = options.on_bytes;
    if (options.settings.max_bandwidth > 0) {
      parallel.limiter = std::make_shared<BandwidthLimiter>(options.settings.max_bandwidth);
    }
    return parallel;
  }

  // Refuses to complete an upload of a file that changed after it began.
  void check_unchanged() const {
    std::error_code gone;
    // exists comes first because FileStamp::of throws a plain file error for a missing file, while
    // a vanished image should be reported as changed. With the error_code form a failed lookup
    // also gives false and ends in the same error.
    if (!std::filesystem::exists(path, gone) || FileStamp::of(path) != stamp) {
      throw AWSError(path.string() + " changed while it was being uploaded (its size or modification time is not what "
                                     "it was when the upload began), so the upload was not completed and no import "
                                     "was started; make sure nothing writes to the disk image, then migrate the server again",
                     "ImageChanged");
    }
  }
};

StdS3::StdS3(Credentials credentials, TransportOptions options)
    : BaseClient(std::move(credentials), "s3", std::move(options)) {}

StdS3::StdS3(Credentials credentials, std::optional<std::string> endpoint_url)
    : BaseClient(std::move(credentials), "s3", std::move(endpoint_url)) {}

// Picks one PUT or parts. With the default settings 20 MiB gives three parts of 8, 8 and 4 MiB.
// For 100 GiB, 8 MiB parts would exceed S3's limit of 10,000, so the part size grows to 10737419
// bytes, which makes exactly 10,000 parts.
UploadPlan StdS3::plan_upload(std::uint64_t file_size, const S3TransferSettings& settings, std::uint64_t part_size) {
  if (file_size > MAX_OBJECT_SIZE) {
    throw AWSError("the file is " + std::to_string(file_size) + " bytes, larger than the 5 TiB S3 stores in one object",
                   "EntityTooLarge");
  }
  // A file exactly at the threshold still goes in one PUT, and the threshold is capped at the
  // largest size a single send may have. An empty file ends here too, as one part of 0 bytes, so
  // the divisions below work on at least one byte.
  if (file_size <= std::min(settings.multipart_threshold, MAX_PART_SIZE)) return {false, file_size, 1, file_size};
  // The part size of a resumed upload wins over the setting, because the parts S3 already holds
  // were cut at its offsets.
  const std::uint64_t chunk = std::clamp(part_size > 0 ? part_size : settings.multipart_chunksize, MIN_PART_SIZE, MAX_PART_SIZE);
  // Rounded up: the smallest part size that fits the file into MAX_PARTS parts. Rounding down
  // could need one part too many.
  const std::uint64_t needed_for_limit = (file_size + MAX_PARTS - 1) / MAX_PARTS;
  const std::uint64_t size = std::max(chunk, needed_for_limit);
  const std::uint64_t count = (file_size + size - 1) / size;
  // The last part takes what remains, from 1 byte to a full part; a file that is an exact multiple
  // ends in a full part, not an empty one.
  return {true, size, count, file_size - (count - 1) * size};
}

// The key is encoded here, once, because the signer takes an S3 path as it stands. Key "a b/c" in
// bucket "x" becomes /x/a%20b/c, its slash kept.
std::string StdS3::object_path(const std::string& bucket, const std::string& key) {
  return "/" + bucket + "/" + wire::uri_encode(key, /*keep_slash=*/true);
}

// S3 wants the parts in ascending order, which the caller has to provide; upload_multipart gets it
// from a std::map. The quotes stripped when the ETags were read are put back here as entities.
std::string StdS3::completion_document(const std::vector<std::pair<std::uint64_t, std::string>>& parts) {
  std::string document = "<CompleteMultipartUpload>";
  for (const auto& [number, etag] : parts) {
    document += "<Part><PartNumber>" + std::to_string(number) + "</PartNumber><ETag>&quot;" + xml_escape(etag) +
                "&quot;</ETag></Part>";
  }
  return document + "</CompleteMultipartUpload>";
}

// Computes the ETag S3 gives a multipart object: the MD5 of the parts' raw MD5s joined together, a
// dash and the part count. Three parts mean hashing 48 bytes and ending in "-3". An empty result
// means that some part's ETag is not an MD5, so nothing can be predicted.
std::string StdS3::multipart_etag(const std::vector<std::string>& part_etags) {
  wire::Md5 md5;
  for (const std::string& etag : part_etags) {
    if (!is_plain_md5(etag)) return {};
    std::string raw;
    // Each pair of hex digits becomes one byte, "9f" giving 0x9f. The shape check above ensures
    // that stoi finds valid digits.
    for (std::size_t i = 0; i < etag.size(); i += 2) raw += static_cast<char>(std::stoi(etag.substr(i, 2), nullptr, 16));
    md5.update(raw.data(), raw.size());
  }
  return wire::to_hex(md5.raw_digest()) + "-" + std::to_string(part_etags.size());
}

// Reads the whole file, part by part, to work out the ETag its object should have. The result
// depends on the plan: the same bytes cut at another part size give another multipart ETag. A plan
// from plan_upload has at least one part, so front() has an element.
std::string StdS3::expected_etag(const std::filesystem::path& path, const UploadPlan& plan, const Callback& on_read) {
  std::vector<std::string> part_md5s;
  ThrottledBytes read(on_read);
  for (std::uint64_t number = 1; number <= plan.part_count; ++number) {
    part_md5s.push_back(RequestBody::from_file(path, plan.offset_of(number), plan.size_of(number)).digests().md5_hex);
    read.add(plan.size_of(number));
  }
  read.flush();
  return plan.multipart ? multipart_etag(part_md5s) : part_md5s.front();
}

void StdS3::upload_file(const std::filesystem::path& path, const std::string& bucket, const std::string& key,
                        const Callback& callback) const {
  // This local outlives the call below, which matters because Upload keeps a reference to the
  // options.
  UploadOptions options;
  options.on_bytes = callback;
  upload_file(path, bucket, key, options);
}

void StdS3::upload_file(const std::filesystem::path& path, const std::string& bucket, const std::string& key,
                        const UploadOptions& options) const {
  // Taken before anything is read, so a write at any later point shows up in check_unchanged. The
  // plan uses this same size, so the two cannot disagree.
  const FileStamp stamp = FileStamp::of(path);
  const std::uint64_t resumed_part_size = options.resume ? options.resume->part_size : 0;
  const Upload upload{path, bucket, key, object_path(bucket, key), options, stamp,
                      plan_upload(stamp.size, options.settings, resumed_part_size)};
  if (upload.plan.multipart) {
    upload_multipart(upload);
  } else {
    upload_single(upload);
  }
}

// Runs as one part on one worker, so progress reports and the bandwidth cap work as they do for a
// multipart upload.
void StdS3::upload_single(const Upload& upload) const {
  ParallelParts::run(1, upload.parallel(1), [&](std::size_t, const std::shared_ptr<SendMeter>& meter) {
    const RequestBody body = RequestBody::from_file(upload.path, 0, upload.plan.last_part_size);
    // The file is read once for the digests and again for sending: the SHA-256 is part of the
    // signed headers, so it must be known before the body goes out. With content-md5 S3 rejects a
    // body that arrived altered.
    const RequestBody::Digests digests = body.digests();
    // The same bytes PUT again leave the same object: a failed send is tried again.
    const HttpResponse response =
        request({.method = "PUT",
                 .path = upload.object,
                 .headers = {{"content-type", OCTET_STREAM}, {"content-md5", digests.md5_base64}},
                 .body = body.metered(meter),
                 .payload_sha256 = digests.sha256_hex,
                 .operation = "s3.PutObject",
                 .repeatable = true});
    if (!stored(response.status)) wire::raise_api(response.status, response.body, "s3.PutObject");
  });
  // Checked after the last byte has been read, so a write during the transfer is noticed as well.
  upload.check_unchanged();
}

// Called from several threads at once. It reads only the shared Upload and its own range of the
// file, and returns the ETag that completion must name for this part.
std::string StdS3::send_part(const Upload& upload, const std::string& upload_id, std::uint64_t number,
                             const std::shared_ptr<SendMeter>& meter) const {
  const RequestBody body = RequestBody::from_file(upload.path, upload.plan.offset_of(number), upload.plan.size_of(number));
  const RequestBody::Digests digests = body.digests();
  // A part sent again replaces itself.
  const HttpResponse answer =
      request({.method = "PUT",
               .path = upload.object,
               .query = {{"partNumber", std::to_string(number)}, {"uploadId", upload_id}},
               .headers = {{"content-type", OCTET_STREAM}, {"content-md5", digests.md5_base64}},
               .body = body.metered(meter),
               .payload_sha256 = digests.sha256_hex,
               .operation = "s3.PutObject",
               .repeatable = true});
  if (!stored(answer.status)) wire::raise_api(answer.status, answer.body, "s3.UploadPart " + std::to_string(number));
  return etag_of(answer);
}

std::string StdS3::create_upload(const Upload& upload) const {
  const std::string what = "s3.CreateMultipartUpload";
  try {
    // Not marked repeatable, unlike the part sends: each create that S3 carries out opens another
    // upload. A lost answer is dealt with in the handler below instead.
    const HttpResponse created = request({.method = "POST",
                                          .path = upload.object,
                                          .query = {{"uploads", ""}},
                                          .headers = {{"content-type", OCTET_STREAM}},
                                          .operation = what});
    if (!stored(created.status)) wire::raise_api(created.status, created.body, what);
    return wire::text(wire::xml(created.body).root(), "UploadId");
  } catch (const AWSError& failure) {
    // No answer came (or a server error): S3 may have made the upload all the
    // same. Any open upload of this key will do, since every part is sent.
    const bool answer_lost = failure.code() == "NetworkError" || failure.code() == "InternalError";
    // Any other code is a definite refusal, such as denied access, and looking for an open upload
    // would only hide it.
    if (!answer_lost) throw;
    std::optional<std::string> newest;
    try {
      newest = newest_open_upload(upload.bucket, upload.key);
    } catch (const std::exception&) {
      // The listing failing too: the create's failure is the one to report.
    }
    // The inner handler has ended by now, so this rethrows the create's failure, not the
    // listing's.
    if (!newest) throw;
    return *newest;
  }
}

void StdS3::upload_multipart(const Upload& upload) const {
  const UploadPlan& plan = upload.plan;
  const UploadOptions& options = upload.options;
  std::string upload_id;
  // ETag by part number of the parts S3 already holds that match the file.
  std::map<std::uint64_t, std::string> kept;
  if (options.resume) {
    upload_id = options.resume->upload_id;
    // The parts kept count as sent, reported as they are checked.
    ThrottledBytes checked(options.on_bytes);
    for (const UploadedPart& part : options.resume->parts) {
      // The range is tested before size_of is asked about the number. The size must match the plan
      // exactly: for 20 MiB in 8 MiB parts, part 3 is kept only at 4 MiB. A part that fails is
      // sent again under its number, replacing the old one.
      if (part.number < 1 || part.number > plan.part_count || part.size != plan.size_of(part.number)) continue;
      if (kept.contains(part.number)) continue;  // a listing that names a part twice
      const std::string etag = s3_readers::unquoted_etag(part.etag);
      // Only an MD5 can be compared with the file. A part whose ETag has another form is kept on
      // its number and size alone.
      if (is_plain_md5(etag)) {
        const RequestBody local = RequestBody::from_file(upload.path, plan.offset_of(part.number), part.size);
        if (ascii_lower(etag) != local.digests().md5_hex) continue;  // other bytes than the file's: sent again
      }
      kept[part.number] = etag;
      checked.add(part.size);
    }
    checked.flush();
  } else {
    upload_id = create_upload(upload);
    // Called before the first part is sent, so a caller that records the id and plan can resume or
    // abort even if the next send fails. A resumed upload skips this, as the caller supplied the
    // id.
    if (options.on_upload_created) options.on_upload_created(upload_id, plan);
  }

  std::vector<std::uint64_t> missing;
  for (std::uint64_t number = 1; number <= plan.part_count; ++number) {
    if (!kept.contains(number)) missing.push_back(number);
  }

  std::vector<std::string> sent(missing.size());  // one slot per thread's part; read after all have ended
  ParallelParts::run(missing.size(), upload.parallel(options.settings.max_concurrent_requests),
                     [&](std::size_t index, const std::shared_ptr<SendMeter>& meter) {
                       // index counts the missing parts, not the part numbers: with parts 1 and 3
                       // of 4 kept, missing is {2, 4} and index 1 sends part 4. Each call writes
                       // only its own slot and the vector is never resized, so no lock is needed.
                       sent[index] = send_part(upload, upload_id, missing[index], meter);
                     });
  // Merging into the map restores ascending part order, whatever order the threads finished in.
  for (std::size_t i = 0; i < missing.size(); ++i) kept[missing[i]] = sent[i];

  // Has to come before complete: until then S3 holds only loose parts, and a changed file leaves
  // no mixed object behind.
  upload.check_unchanged();
  complete(upload, upload_id, std::vector<std::pair<std::uint64_t, std::string>>(kept.begin(), kept.end()));
}

// Returns true when S3 dropped the upload and false when it knows no such upload, for example
// because it was completed or aborted before. A 404 with another code, such as a missing bucket,
// is raised as an error.
bool StdS3::abort_multipart_upload(const std::string& bucket, const std::string& key,
                                   const std::string& upload_id) const {
  const std::string what = "s3.AbortMultipartUpload";
  // Asking twice drops nothing more: a resend after a lost answer is safe.
  const HttpResponse answer = request({.method = "DELETE",
                                       .path = object_path(bucket, key),
                                       .query = {{"uploadId", upload_id}},
                                       .operation = what,
                                       .repeatable = true});
  if (answer.status == 204 || answer.status == 200) return true;
  if (answer.status == 404 && wire::api_error_parts(answer.body).first == "NoSuchUpload") return false;
  wire::raise_api(answer.status, answer.body, what);
}

void StdS3::complete(const Upload& upload, const std::string& upload_id,
                     const std::vector<std::pair<std::uint64_t, std::string>>& parts) const {
  const HttpResponse completed = request({.method = "POST",
                                          .path = upload.object,
                                          .query = {{"uploadId", upload_id}},
                                          .headers = {{"content-type", "application/xml"}},
                                          .body = RequestBody::from_bytes(completion_document(parts)),
                                          .operation = "s3.CompleteMultipartUpload"});
  // The status alone does not decide, so a 200 whose body is an error document is raised here too.
  if (!completed_upload(completed)) wire::raise_api(completed.status, completed.body, "s3.CompleteMultipartUpload");

  std::vector<std::string> part_etags;
  for (const auto& part : parts) part_etags.push_back(part.second);
  // Built from the ETags S3 gave for the parts, so it checks how the object was put together
  // without reading the file again.
  const std::string expected = multipart_etag(part_etags);
  const std::string answered = ascii_lower(s3_readers::unquoted_etag(wire::text(wire::xml(completed.body).root(), "ETag")));
  // Only an answer in S3's own multipart form is compared (other stores make their own ETags).
  const bool multipart_form = answered.size() > 33 && answered[32] == '-' && is_plain_md5(answered.substr(0, 32));
  // The object already exists at this point, so a mismatch can only be reported, not undone. The
  // answered ETag comes from the server and is cut to 80 characters to keep the message short.
  if (!expected.empty() && multipart_form && answered != expected) {
    throw AWSError("s3.CompleteMultipartUpload: the completed object's ETag " + answered.substr(0, 80) +
                       " does not match its " + std::to_string(parts.size()) + " parts (" + expected +
                       "), so s3://" + upload.bucket + "/" + upload.key + " may not hold the image; upload it again",
                   "ETagMismatch");
  }
}

}  // namespace varnmoor
