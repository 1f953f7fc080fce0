// The bucket-name check both backends make before an image upload or import,
// so a name S3 would not take never reaches a request path.
#pragma once

#include <string>

namespace varnmoor {

// The code of the refusal, as S3 itself names it.
inline constexpr const char* CODE_INVALID_BUCKET_NAME = "InvalidBucketName";

// Throws AWSError (CODE_INVALID_BUCKET_NAME) naming the rule a non-empty
// `bucket` breaks; an empty bucket is the caller's to report.
void require_valid_bucket_name(const std::string& bucket);

}  // namespace varnmoor
