/*
 * Declares the upload options and turns them into the settings of a live run. Each source fills
 * its own set of overrides, with absent values left unset, and the sets are merged at the end so
 * that a later source replaces only what it gives.
 */
#include "upload_options.h"

#include <fmt/format.h>

#include <stdexcept>

namespace varnmoor::cli {

namespace {

// Names without dashes, used both to declare an option and to look it up, so the two cannot drift
// apart.
constexpr const char* PARTS = "upload-parts";
constexpr const char* PART_SIZE = "upload-part-size";
constexpr const char* MAX_BANDWIDTH = "max-bandwidth";

// A parse of an option value, its failure a UsageError.
template <class Parse>
auto option_value(Parse&& parse) -> decltype(parse()) {
  try {
    return parse();
  } catch (const std::invalid_argument& error) {
    // Only std::invalid_argument is turned into a usage error; other exceptions pass through
    // unchanged.
    throw UsageError(error.what());
  }
}

}  // namespace

std::vector<OptionSyntax> upload_options() {
  return {{.name = PARTS, .value_name = "N", .help = "live: image parts sent at once (default 10, the profile's s3 max_concurrent_requests)"},
          {.name = PART_SIZE, .value_name = "SIZE", .help = "live: image part size such as 16MB (default 8MB, the profile's s3 multipart_chunksize)"},
          {.name = MAX_BANDWIDTH, .value_name = "RATE", .help = "live: cap on an image upload such as 50MB/s (default: the project's cap, the profile's s3 max_bandwidth, none)"}};
}

void reject_upload_options_without_live(const ParsedArgs& args) {
  // Does not look at --live itself, so call it for simulated runs only.
  for (const char* name : {PARTS, PART_SIZE, MAX_BANDWIDTH}) {
    if (args.value(name)) throw UsageError(fmt::format("--{} applies to live runs only (with --live)", name));
  }
}

S3TransferSettings upload_settings(const ParsedArgs& args, const S3TransferOverrides& from_profile,
                                   const TargetConfig& target) {
  S3TransferOverrides from_project;
  if (!target.upload_max_bandwidth.empty()) {
    // Parsed outside option_value, since a bad project value is not a mistake on the command line.
    from_project.max_bandwidth = parse_transfer_rate(target.upload_max_bandwidth, "the project's upload bandwidth cap");
  }
  S3TransferOverrides from_options;
  if (const auto parts = args.value(PARTS)) {
    from_options.max_concurrent_requests = option_value([&] { return parse_transfer_concurrency(*parts, "--upload-parts"); });
  }
  if (const auto size = args.value(PART_SIZE)) {
    from_options.multipart_chunksize = option_value([&] { return parse_transfer_size(*size, "--upload-part-size"); });
  }
  if (const auto rate = args.value(MAX_BANDWIDTH)) {
    from_options.max_bandwidth = option_value([&] { return parse_transfer_rate(*rate, "--max-bandwidth"); });
  }
  // With 20MB/s in the profile, 50MB/s in the project and no --max-bandwidth, the cap is 50MB/s.
  return from_profile.then(from_project).then(from_options).applied_to({});
}

}  // namespace varnmoor::cli
