// What an interrupted upload of a disk image left in S3, and how to go on
// from it without sending again what S3 already holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "models/records.h"
#include "stdlib_aws/std_s3.h"

namespace varnmoor {

struct UploadResumePoint {
  // An open multipart upload to finish (its parts as S3 holds them).
  std::optional<ResumedUpload> open;
  // It was found in S3 though no record named it: the record should now.
  bool unrecorded = false;
  // The object is there and holds the file: nothing is left to send.
  bool completed = false;
  // What was found, for the run's log.
  std::string note;
};

// Looks, in this order, for: the open upload `recorded` names (when it is for
// this bucket and key); the object at the key, taken only when its size and
// ETag are what an upload of `image` would give it; the newest open upload of
// the key that no record names (a run killed before it recorded one). Nothing
// found: a fresh upload. `on_read` hears of the image's bytes read to compare
// it with an object (it may throw to stop). Throws what S3's refusals throw.
UploadResumePoint find_upload_to_resume(const StdS3& s3, const std::optional<ImageUpload>& recorded,
                                        const std::string& bucket, const std::string& key,
                                        const std::filesystem::path& image, const S3TransferSettings& settings,
                                        const StdS3::Callback& on_read = {});

}  // namespace varnmoor
