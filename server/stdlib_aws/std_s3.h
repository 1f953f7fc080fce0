// Uploading one local file into an S3 bucket (path-style addressing), in one
// PUT or as a multipart upload, under the AWS SDK's upload_file shape.
//
// The file is streamed: each request body is read from the file twice (once
// for its digests, once while it is sent) through a small buffer, so memory
// stays small whatever the size of the image and the parts at once. Parts go
// on several threads at once, each on its own kept-alive connection, and carry
// a Content-MD5 that S3 checks; the completed object's ETag is checked against
// the parts'. The file's size and modification time are checked before the
// upload is completed, so a file changed meanwhile is never completed into an
// object. A failure ends the upload; nothing is aborted here, parts already
// stored stay under the open upload (an upload can be resumed from them):
// whether to abort it (abort_multipart_upload) is the caller's choice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "stdlib_aws/base_client.h"
#include "stdlib_aws/s3_transfer_settings.h"
#include "util/json.h"

namespace varnmoor {

// How a file of a given size is sent.
struct UploadPlan {
  bool multipart = false;
  std::uint64_t part_size = 0;   // every part but the last has this size
  std::uint64_t part_count = 0;  // 1 for a single PUT
  std::uint64_t last_part_size = 0;

  // Part `number` (from 1): where it starts in the file and its size.
  std::uint64_t offset_of(std::uint64_t number) const { return (number - 1) * part_size; }
  std::uint64_t size_of(std::uint64_t number) const { return number == part_count ? last_part_size : part_size; }
};

// One part of a multipart upload as S3 holds it (ListParts: PartNumber, Size, ETag).
struct UploadedPart {
  std::uint64_t number = 0;
  std::uint64_t size = 0;
  std::string etag;  // without surrounding quotes
  bool operator==(const UploadedPart&) const = default;
};

// A multipart upload begun earlier, to be finished: its id, the part size it
// was begun with, and the parts S3 already holds. Parts whose size is not the
// plan's for their number, or whose ETag (a plain MD5) does not match the
// file's bytes, are sent again; the others are not.
struct ResumedUpload {
  std::string upload_id;
  std::uint64_t part_size = 0;  // 0: the part size the settings give
  std::vector<UploadedPart> parts;
};

// An object as HeadObject describes it.
struct StoredObject {
  std::uint64_t size = 0;
  std::string etag;  // without surrounding quotes
};

class StdS3 : public BaseClient {
 public:
  // S3 refuses part number 10,001: a larger file gets larger parts instead.
  static constexpr std::uint64_t MAX_PARTS = 10000;
  static constexpr std::uint64_t MIN_PART_SIZE = 5 * MIB;                // S3's least part but the last
  static constexpr std::uint64_t MAX_PART_SIZE = 5ull * 1024 * MIB;      // 5 GiB, also the largest single PUT
  static constexpr std::uint64_t MAX_OBJECT_SIZE = 5ull * 1024 * 1024 * MIB;  // 5 TiB

  // Called with the number of bytes newly sent, on the calling thread, a few
  // times a second at most; the calls add up to the file's size. May throw
  // (to cancel): the parts in flight stop and the failure ends the upload.
  using Callback = std::function<void(std::uint64_t bytes)>;

  struct UploadOptions {
    S3TransferSettings settings;
    Callback on_bytes;
    // Called the moment CreateMultipartUpload answers, with the new upload's
    // id and plan, before any part is sent (a record for resuming).
    std::function<void(const std::string& upload_id, const UploadPlan& plan)> on_upload_created;
    // Finish this upload instead of creating one (multipart files only).
    std::optional<ResumedUpload> resume;
  };

  StdS3(Credentials credentials, TransportOptions options);
  // Only an endpoint URL: one attempt per call, the system's trust store.
  explicit StdS3(Credentials credentials, std::optional<std::string> endpoint_url = std::nullopt);

  // Throws AWSError for S3 refusals ("s3.PutObject failed (HTTP 403): ..."),
  // network failures, a file changed during the upload (code "ImageChanged"),
  // a completed object whose ETag does not match its parts ("ETagMismatch") and
  // a file larger than S3 stores ("EntityTooLarge"); XmlParseError for a create
  // answer that is not XML; the file-system error when the file cannot be read.
  // A completion counts only when its answer is a CompleteMultipartUploadResult:
  // S3 reports a failed completion as an <Error> body with status 200, which
  // fails with its code and message like any refusal.
  void upload_file(const std::filesystem::path& path, const std::string& bucket, const std::string& key,
                   const UploadOptions& options) const;
  // With the default settings.
  void upload_file(const std::filesystem::path& path, const std::string& bucket, const std::string& key,
                   const Callback& callback = {}) const;

  // A single PUT up to the threshold (and 5 GiB); else parts of the chunk
  // size (at least 5 MiB, at most 5 GiB), grown just enough (rounded up) to
  // keep within MAX_PARTS. `part_size`, when given, replaces the chunk size.
  static UploadPlan plan_upload(std::uint64_t file_size, const S3TransferSettings& settings = {},
                                std::uint64_t part_size = 0);

  // "/{bucket}/{key}" with the key percent-encoded, "/" kept.
  static std::string object_path(const std::string& bucket, const std::string& key);

  // The multipart completion document for (part number, ETag) pairs in order;
  // each ETag, as the peer sent it, is XML-escaped.
  static std::string completion_document(const std::vector<std::pair<std::uint64_t, std::string>>& parts);

  // The ETag S3 gives a multipart object: the MD5 of the parts' MD5s, "-" and
  // their count; empty when an ETag is not a plain MD5 (an encrypted object's).
  static std::string multipart_etag(const std::vector<std::string>& part_etags);

  // The ETag S3 gives the object an upload of the file by `plan` makes: the
  // file's MD5 for a single PUT, else multipart_etag of its parts' MD5s. Reads
  // the whole file, telling `on_read` the bytes read as it goes (a few times a
  // second at most; it may throw to stop).
  static std::string expected_etag(const std::filesystem::path& path, const UploadPlan& plan,
                                   const Callback& on_read = {});

  // AbortMultipartUpload: S3 drops the upload's parts. Returns false when S3
  // no longer knows the upload (NoSuchUpload: completed or aborted already);
  // throws AWSError for any other refusal and for network failures.
  bool abort_multipart_upload(const std::string& bucket, const std::string& key, const std::string& upload_id) const;

  // --- look-ups (std_s3_listings.cpp).
  // The object's size and ETag; absent when the bucket holds no such key.
  std::optional<StoredObject> head_object(const std::string& bucket, const std::string& key) const;

  // Listings of open uploads, every page followed; a
  // listing longer than MAX_LISTING_PAGES pages, or whose markers do not
  // advance, fails instead of running on.
  static constexpr int MAX_LISTING_PAGES = 1000;
  // The bucket's open multipart uploads whose key starts with `prefix`:
  // [{"Key", "UploadId", "Initiated"}], by key and then by age.
  Json list_multipart_uploads(const std::string& bucket, const std::string& prefix = {}) const;
  // The id of the newest open upload of exactly this key; absent when none.
  std::optional<std::string> newest_open_upload(const std::string& bucket, const std::string& key) const;
  // The parts S3 holds of an open upload, by part number (s3_readers.h reads
  // the answers): what a ResumedUpload needs.
  std::vector<UploadedPart> list_parts(const std::string& bucket, const std::string& key,
                                       const std::string& upload_id) const;

 private:
  struct Upload;
  void upload_single(const Upload& upload) const;
  void upload_multipart(const Upload& upload) const;
  // CreateMultipartUpload; when its answer is lost, the open upload S3 made of
  // the key is taken instead.
  std::string create_upload(const Upload& upload) const;
  std::string send_part(const Upload& upload, const std::string& upload_id, std::uint64_t number,
                        const std::shared_ptr<SendMeter>& meter) const;
  void complete(const Upload& upload, const std::string& upload_id,
                const std::vector<std::pair<std::uint64_t, std::string>>& parts) const;
};

}  // namespace varnmoor
