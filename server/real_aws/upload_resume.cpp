#include "real_aws/upload_resume.h"

#include <algorithm>

#include <fmt/format.h>

#include "provider/aws_error.h"
#include "util/text.h"

namespace varnmoor {

namespace {

std::string s3_url(const std::string& bucket, const std::string& key) { return "s3://" + bucket + "/" + key; }

std::uint64_t bytes_of(const std::vector<UploadedPart>& parts) {
  std::uint64_t bytes = 0;
  for (const UploadedPart& part : parts) bytes += part.size;
  return bytes;
}

std::string held_so_far(const std::vector<UploadedPart>& parts) {
  return fmt::format("{} part(s), {:.1f} MiB, already in S3", parts.size(),
                     static_cast<double>(bytes_of(parts)) / (1024.0 * 1024.0));
}

// The parts of an upload, or absent when S3 no longer has it open (completed or aborted).
std::optional<std::vector<UploadedPart>> open_parts(const StdS3& s3, const std::string& bucket, const std::string& key,
                                                    const std::string& upload_id) {
  try {
    return s3.list_parts(bucket, key, upload_id);
  } catch (const AWSError& refused) {
    if (refused.code() == "NoSuchUpload") return std::nullopt;
    throw;
  }
}

// Whether the object at the key holds the file as an upload by these settings
// (or the recorded part size) would have stored it. An ETag that is no MD5 of
// ours (an encrypted object's) proves nothing, so such an object is not taken.
bool object_holds_file(const StdS3& s3, const std::string& bucket, const std::string& key,
                       const std::filesystem::path& image, const S3TransferSettings& settings, std::uint64_t part_size,
                       const StdS3::Callback& on_read) {
  const auto object = s3.head_object(bucket, key);
  const std::uint64_t size = std::filesystem::file_size(image);
  if (!object || object->size != size || object->etag.empty()) return false;
  const UploadPlan plan = StdS3::plan_upload(size, settings, part_size);
  const std::string answered = ascii_lower(object->etag);
  return answered == StdS3::expected_etag(image, plan, on_read);
}

// The part size an upload was begun with, read from its parts: every part but
// the last has it, so it is the largest. 0 (the settings' size) when none.
std::uint64_t part_size_of(const std::vector<UploadedPart>& parts) {
  std::uint64_t largest = 0;
  for (const UploadedPart& part : parts) largest = std::max(largest, part.size);
  return largest;
}

}  // namespace

UploadResumePoint find_upload_to_resume(const StdS3& s3, const std::optional<ImageUpload>& recorded,
                                        const std::string& bucket, const std::string& key,
                                        const std::filesystem::path& image, const S3TransferSettings& settings,
                                        const StdS3::Callback& on_read) {
  const bool on_record = recorded && recorded->bucket == bucket && recorded->key == key;
  const std::uint64_t recorded_part_size = on_record ? recorded->part_size : 0;
  UploadResumePoint point;

  if (on_record && !recorded->completed) {
    if (auto parts = open_parts(s3, bucket, key, recorded->upload_id)) {
      point.note = "resuming upload " + recorded->upload_id + " of " + s3_url(bucket, key) + ": " + held_so_far(*parts);
      point.open = ResumedUpload{recorded->upload_id, recorded_part_size, std::move(*parts)};
      return point;
    }
  }
  if (object_holds_file(s3, bucket, key, image, settings, recorded_part_size, on_read)) {
    point.completed = true;
    point.note = s3_url(bucket, key) + " already holds the disk image (its size and ETag match); not uploading it again";
    return point;
  }
  if (!on_record) {
    if (const auto upload_id = s3.newest_open_upload(bucket, key)) {
      auto parts = open_parts(s3, bucket, key, *upload_id);
      if (parts) {
        point.note = "resuming upload " + *upload_id + " of " + s3_url(bucket, key) + ", found open in S3: " +
                     held_so_far(*parts);
        point.open = ResumedUpload{*upload_id, part_size_of(*parts), std::move(*parts)};
        point.unrecorded = true;
        return point;
      }
    }
    return point;
  }
  point.note = "upload " + recorded->upload_id + " of " + s3_url(bucket, key) +
               " is no longer open in S3 and the object does not hold the image; uploading it again";
  return point;
}

}  // namespace varnmoor
