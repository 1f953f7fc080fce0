// A profile's `s3` settings in ~/.aws/config, as the AWS command line reads
// them for its transfers:
//
//   [profile dev]
//   s3 =
//     max_concurrent_requests = 20
//     multipart_chunksize = 16MB
//     max_bandwidth = 50MB/s
#pragma once

#include <optional>
#include <string>

#include "credentials_store/aws_shared_files.h"
#include "stdlib_aws/s3_transfer_settings.h"

namespace varnmoor::credentials {

// The settings `profile` (its section, absent when the files have none) gives;
// unset where it says nothing. Throws std::invalid_argument naming the profile
// and the key for a value the AWS command line would refuse too.
S3TransferOverrides s3_transfer_overrides(const std::optional<credentials_store::IniSection>& profile,
                                          const std::string& profile_name);

}  // namespace varnmoor::credentials
