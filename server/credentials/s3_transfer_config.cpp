/*
 * Collects the profile's keys that begin with "s3.", cuts the prefix, so that "s3.max_bandwidth"
 * becomes "max_bandwidth", and leaves the values to transfer_overrides_from_config; an absent
 * profile gives default overrides.
 */
#include "credentials/s3_transfer_config.h"

namespace varnmoor::credentials {

S3TransferOverrides s3_transfer_overrides(const std::optional<credentials_store::IniSection>& profile,
                                          const std::string& profile_name) {
  if (!profile) return {};
  constexpr std::string_view PREFIX = "s3.";
  std::map<std::string, std::string, std::less<>> s3_keys;
  for (const auto& [key, value] : *profile) {
    if (key.starts_with(PREFIX)) s3_keys.emplace(key.substr(PREFIX.size()), value);
  }
  return transfer_overrides_from_config(s3_keys, "the profile '" + profile_name + "' in the AWS config file:");
}

}  // namespace varnmoor::credentials
