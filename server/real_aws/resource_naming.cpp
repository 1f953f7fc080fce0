/*
 * Builds the S3 key of a disk image and the description of an import, and reads the host name back
 * out of such a description.
 */
#include "real_aws/resource_naming.h"

#include <filesystem>

namespace varnmoor {

namespace {
constexpr std::string_view IMPORT_SUFFIX = " migrated from on-premises";
}

std::string image_object_key(const std::string& image_path) {
  return IMAGE_KEY_PREFIX + std::filesystem::path(image_path).filename().string();
}

std::string import_description(const std::string& hostname) { return hostname + std::string(IMPORT_SUFFIX); }

std::string host_of_import_description(const std::string& description) {
  // A description that is the suffix alone has no host and gives an empty string, like foreign
  // text.
  if (description.size() <= IMPORT_SUFFIX.size() || !description.ends_with(IMPORT_SUFFIX)) return {};
  return description.substr(0, description.size() - IMPORT_SUFFIX.size());
}

}  // namespace varnmoor
