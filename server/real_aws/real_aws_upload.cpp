// The upload of a server's disk image to S3, resumed where an interrupted run
// left it, or aborted when it failed.
#include <filesystem>

#include "provider/bucket_check.h"
#include "real_aws/real_aws.h"
#include "real_aws/resource_naming.h"
#include "real_aws/upload_progress.h"
#include "real_aws/upload_resume.h"

namespace varnmoor {

namespace {

// Aborts the multipart upload a failure ended, as the AWS command line does,
// so S3 stops storing (and billing) its parts: a failed server begins a new
// upload when it runs again. Returns what to throw: the failure, telling, when
// the abort was refused too, that the parts stay and the record keeps the id.
AWSError abort_failed_upload(const StdS3& s3, const ImageUpload& upload, const AWSError& failure,
                             const ImageUploadOptions& options) {
  const std::string where = "multipart upload " + upload.upload_id + " of s3://" + upload.bucket + "/" + upload.key;
  bool was_open = false;
  try {
    was_open = s3.abort_multipart_upload(upload.bucket, upload.key, upload.upload_id);
  } catch (const std::exception& refused) {
    return AWSError(std::string(failure.what()) + "; aborting " + where + " failed too (" + describe_failure(refused) +
                        "), so the parts sent stay stored in S3 until it is aborted; the server's record keeps its id",
                    failure.code());
  }
  if (options.on_note) {
    options.on_note(was_open ? "the upload failed; aborted " + where + ", so S3 keeps none of its parts"
                             : "the upload failed; " + where + " is no longer open in S3, nothing to abort");
  }
  if (options.on_aborted) options.on_aborted();
  return failure;
}

}  // namespace

std::string RealAWS::vmie_object_key(const SourceServer& server) const { return image_object_key(server); }

std::string RealAWS::vmie_upload_image(const SourceServer& server, const std::string& bucket,
                                       const ProgressCallback& on_progress, const ImageUploadOptions& options) {
  const std::string& path = server.image_path;
  std::error_code unreadable;
  if (path.empty() || !std::filesystem::is_regular_file(path, unreadable)) {
    throw AWSError("Local disk image not found: " + (path.empty() ? std::string("(none set)") : path), "FileNotFound");
  }
  if (bucket.empty()) throw AWSError("An S3 bucket is required for VM Import/Export", "InvalidParameterValue");
  require_valid_bucket_name(bucket);
  const std::string key = vmie_object_key(server);
  const auto client = s3();
  const std::uint64_t size = std::filesystem::file_size(path);
  // The multipart upload this call begun or took up, as last recorded.
  std::optional<ImageUpload> recorded;
  const auto keep_record = [&](ImageUpload upload) {
    recorded = upload;
    if (options.on_record) options.on_record(upload);
  };

  // The transfer reports on this thread, a few times a second at most.
  UploadProgress progress(size);
  StdS3::UploadOptions upload;
  upload.settings = options_.s3_transfer;
  upload.on_bytes = [&](std::uint64_t bytes) {
    progress.add(bytes);
    if (on_progress) on_progress(progress.label(), progress.percent());
  };
  upload.on_upload_created = [&](const std::string& upload_id, const UploadPlan& plan) {
    keep_record({upload_id, bucket, key, plan.part_size, false});
  };

  if (options.resume) {
    // Comparing a large image with an object takes a while: say so, and let a cancel in.
    const std::string comparing = "comparing the image with s3://" + bucket + "/" + key;
    const auto on_read = [&](std::uint64_t) {
      if (on_progress) on_progress(comparing, server.progress);
    };
    const UploadResumePoint point = wrapped("S3 upload failed: ", [&] {
      return find_upload_to_resume(*client, server.run->image_upload, bucket, key, path, upload.settings, on_read);
    });
    if (!point.note.empty() && options.on_note) options.on_note(point.note);
    if (point.completed) {
      if (on_progress) on_progress("uploaded", 100.0);
      return key;
    }
    if (point.open) {
      if (point.unrecorded) {
        keep_record({point.open->upload_id, bucket, key, point.open->part_size, false});
      } else {
        recorded = server.run->image_upload;
      }
      upload.resume = point.open;
    }
  }
  try {
    wrapped("S3 upload failed: ", [&] { client->upload_file(path, bucket, key, upload); });
  } catch (const AWSError& failure) {
    // A cancelled upload is kept for the resume that finishes it.
    if (failure.is_cancelled() || !recorded) throw;
    throw abort_failed_upload(*client, *recorded, failure, options);
  }
  // (A single PUT has no upload id: a resume finds its object by key and ETag.)
  if (recorded) {
    recorded->completed = true;
    keep_record(*recorded);
  }
  if (on_progress) on_progress("uploaded", 100.0);
  return key;
}

}  // namespace varnmoor
