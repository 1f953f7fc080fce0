// The upload of a server's disk image to S3, resumed where an interrupted run
// left it.
#include <filesystem>

#include "provider/bucket_check.h"
#include "real_aws/real_aws.h"
#include "real_aws/resource_naming.h"
#include "real_aws/upload_progress.h"
#include "real_aws/upload_resume.h"

namespace varnmoor {

std::string RealAWS::vmie_object_key(const SourceServer& server) const {
  return image_object_key(server.image_path);
}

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
  wrapped("S3 upload failed: ", [&] { client->upload_file(path, bucket, key, upload); });
  // (A single PUT has no upload id: a resume finds its object by key and ETag.)
  if (recorded) {
    recorded->completed = true;
    keep_record(*recorded);
  }
  if (on_progress) on_progress("uploaded", 100.0);
  return key;
}

}  // namespace varnmoor
