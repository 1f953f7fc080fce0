/*
 * Refuses a malformed bucket name by throwing, with the broken rule in the message; an empty name
 * passes through.
 */
#include "provider/bucket_check.h"

#include "models/bucket_name.h"
#include "provider/aws_error.h"

namespace varnmoor {

void require_valid_bucket_name(const std::string& bucket) {
  if (bucket.empty()) return;
  if (const auto problem = bucket_name_problem(bucket)) {
    throw AWSError(bucket_name_refusal(bucket, *problem), CODE_INVALID_BUCKET_NAME);
  }
}

}  // namespace varnmoor
