#include "real_aws/source_server_listing.h"

#include "provider/aws_error.h"

namespace varnmoor::shared_read {

// An AWSError (every failed read is one) becomes a copy of the caller's own,
// so callers never share an error object across threads and the shared one is
// touched only under the lock the caller holds; any other failure is rethrown
// as it is.
void throw_own_copy(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AWSError& error) {
    throw AWSError(error.what(), error.code());
  }
}

}  // namespace varnmoor::shared_read
