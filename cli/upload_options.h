// How `run --live` sends disk images to S3: --upload-parts, --upload-part-size
// and --max-bandwidth, in the AWS command line's units, over the profile's
// `s3` settings and the project's bandwidth cap.
#pragma once

#include <vector>

#include "arguments.h"
#include "models/records.h"
#include "stdlib_aws/s3_transfer_settings.h"

namespace varnmoor::cli {

std::vector<OptionSyntax> upload_options();

// The settings of a live run: the defaults, then the profile's `s3` section,
// then the project's cap (the Target tab's), then the options, each winning
// over the ones before. Throws UsageError for a bad option value or an option
// given without --live, std::invalid_argument for a bad profile or project value.
S3TransferSettings upload_settings(const ParsedArgs& args, const S3TransferOverrides& from_profile,
                                   const TargetConfig& target);

// A UsageError when an upload option is given to a simulated run.
void reject_upload_options_without_live(const ParsedArgs& args);

}  // namespace varnmoor::cli
