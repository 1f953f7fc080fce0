// How the live backend names what it creates, in one place for the code that
// creates it and the code that finds it again (varnmoor-cli resources).
#pragma once

#include <string>

namespace varnmoor {

// The key prefix of uploaded disk images.
inline constexpr const char* IMAGE_KEY_PREFIX = "vmie/";
// The key of the tag every launched instance carries, valued RealAWS::MANAGED_BY.
inline constexpr const char* MANAGED_BY_TAG = "managed-by";
// The tag MGN puts on the instances its launch jobs start: the source server's id.
inline constexpr const char* MGN_SOURCE_SERVER_TAG = "AWSApplicationMigrationServiceSourceServerID";

// The object key of a server's disk image: IMAGE_KEY_PREFIX and the image file's name.
std::string image_object_key(const std::string& image_path);
// The Description of an image import of `hostname`.
std::string import_description(const std::string& hostname);
// The host name an import Description names; empty when it is not one of ours.
std::string host_of_import_description(const std::string& description);

}  // namespace varnmoor
