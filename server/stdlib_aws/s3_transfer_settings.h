// How an upload to S3 is cut and paced: the AWS command line's `s3` settings
// (max_concurrent_requests, multipart_chunksize, multipart_threshold,
// max_bandwidth) with its defaults, and its units for reading them
// ("8MB" = 8 MiB, "800KB/s", "10Mb/s" in bits per second).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace varnmoor {

inline constexpr std::uint64_t MIB = 1024ull * 1024;

struct S3TransferSettings {
  int max_concurrent_requests = 10;          // parts in flight at once
  std::uint64_t multipart_chunksize = 8 * MIB;  // part size before growing to fit the part limit
  std::uint64_t multipart_threshold = 8 * MIB;  // larger files go in parts
  std::uint64_t max_bandwidth = 0;           // bytes per second for the whole upload; 0: no cap
  bool operator==(const S3TransferSettings&) const = default;
};

// The same settings where each may be unset; later layers win (options over
// the config file).
struct S3TransferOverrides {
  std::optional<int> max_concurrent_requests;
  std::optional<std::uint64_t> multipart_chunksize;
  std::optional<std::uint64_t> multipart_threshold;
  std::optional<std::uint64_t> max_bandwidth;

  // `base` with every value set here replacing its own.
  S3TransferSettings applied_to(S3TransferSettings base) const;
  // This with every value set in `later` replacing its own.
  S3TransferOverrides then(const S3TransferOverrides& later) const;
};

// The AWS command line's size: a whole number of bytes, or one followed by
// KB, MB, GB, TB (powers of 1024, any letter case; KiB... too). Throws
// std::invalid_argument naming `what` for anything else, zero included.
std::uint64_t parse_transfer_size(std::string_view text, std::string_view what);
// A rate: a size followed by "B/s" (bytes) or "b/s" (bits, divided by 8), or a
// plain whole number of bytes per second. Same failures.
std::uint64_t parse_transfer_rate(std::string_view text, std::string_view what);
// A count of parts at once, 1 to MAX_CONCURRENT_REQUESTS.
int parse_transfer_concurrency(std::string_view text, std::string_view what);
inline constexpr int MAX_CONCURRENT_REQUESTS = 64;

// The overrides named by the keys of a profile's `s3` section (lower-case key
// -> text); other keys are ignored. `origin` names the file in errors
// ("~/.aws/config profile 'dev'").
S3TransferOverrides transfer_overrides_from_config(const std::map<std::string, std::string, std::less<>>& s3_section,
                                                   std::string_view origin);

// "50.0 MiB/s", for messages and labels.
std::string rate_text(double bytes_per_second);

}  // namespace varnmoor
