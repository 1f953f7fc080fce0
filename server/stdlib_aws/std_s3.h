// Uploading one local file into an S3 bucket (path-style addressing), in one
// PUT or as a multipart upload, under the AWS SDK's upload_file shape.
//
// The file is streamed: each request body is read from the file twice (once
// for its payload hash, once while it is sent) through a small buffer, so
// memory stays small whatever the size of the image. Parts go one after
// another on the calling thread, on its kept-alive connection. A failure ends the
// upload; nothing is aborted, parts already stored stay under the open upload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "stdlib_aws/base_client.h"

namespace varnmoor {

// How a file of a given size is sent.
struct UploadPlan {
  bool multipart = false;
  std::uint64_t part_size = 0;   // every part but the last has this size
  std::uint64_t part_count = 0;  // 1 for a single PUT
  std::uint64_t last_part_size = 0;
};

class StdS3 : public BaseClient {
 public:
  // The largest file sent in one PUT, and the size of every multipart part but
  // the last, unless the file needs more than MAX_PARTS such parts.
  static constexpr std::uint64_t PART_SIZE = 104857600;  // 100 MiB
  // S3 refuses part number 10,001: a larger file gets larger parts instead.
  static constexpr std::uint64_t MAX_PARTS = 10000;

  // Called with the number of bytes each finished PUT carried. May throw (to
  // cancel); the failure ends the upload unchanged.
  using Callback = std::function<void(std::uint64_t bytes)>;

  StdS3(Credentials credentials, TransportOptions options);
  // Only an endpoint URL: one attempt per call, the system's trust store.
  explicit StdS3(Credentials credentials, std::optional<std::string> endpoint_url = std::nullopt);

  // Throws AWSError for S3 refusals ("s3.PutObject failed (HTTP 403): ...") and
  // network failures, XmlParseError for a create answer that is not XML, and
  // the file-system error when the file cannot be read. A completion counts only
  // when its answer is a CompleteMultipartUploadResult: S3 reports a failed
  // completion as an <Error> body with status 200, which fails with its code
  // and message like any refusal.
  void upload_file(const std::filesystem::path& path, const std::string& bucket, const std::string& key,
                   const Callback& callback = {}) const;

  // Single PUT up to PART_SIZE; else parts of PART_SIZE, grown just enough
  // (rounded up) to keep within MAX_PARTS.
  static UploadPlan plan_upload(std::uint64_t file_size);

  // "/{bucket}/{key}" with the key percent-encoded, "/" kept.
  static std::string object_path(const std::string& bucket, const std::string& key);

  // The multipart completion document for (part number, ETag) pairs in order;
  // each ETag, as the peer sent it, is XML-escaped.
  static std::string completion_document(const std::vector<std::pair<std::uint64_t, std::string>>& parts);

 private:
  HttpResponse put_part(const std::string& bucket, const std::string& key, const RequestBody& body,
                        const QueryParams& query) const;
  void upload_multipart(const std::filesystem::path& path, const std::string& bucket, const std::string& key,
                        const UploadPlan& plan, const Callback& callback) const;
};

}  // namespace varnmoor
