// How the live backend names what it creates, in one place for the code that
// creates it and the code that finds it again (varnmoor-cli resources).
#pragma once

#include <cstddef>
#include <string>

#include "models/source_server.h"

namespace varnmoor {

// The key prefix of uploaded disk images.
inline constexpr const char* IMAGE_KEY_PREFIX = "vmie/";
// The longest object key S3 stores, in UTF-8 bytes.
inline constexpr std::size_t MAX_OBJECT_KEY_BYTES = 1024;
// The key of the tag every launched instance carries, valued RealAWS::MANAGED_BY.
inline constexpr const char* MANAGED_BY_TAG = "managed-by";
// The tag MGN puts on the instances its launch jobs start: the source server's id.
inline constexpr const char* MGN_SOURCE_SERVER_TAG = "AWSApplicationMigrationServiceSourceServerID";

// The object key of a server's disk image, its own whatever other servers'
// images are called: IMAGE_KEY_PREFIX, the host name and the IP address
// joined by "-", "/", the image file's name ("vmie/web01-10.0.0.5/disk.vmdk").
// Bytes other than ASCII letters, digits, "." and "-" (all in S3's safe set)
// become "_" and two hex digits, and "-" inside the IP address does too, so the last "-" of the folder splits it: distinct
// uids never share a folder. A folder too long for the key keeps its start and
// ends in "_-" and the SHA-256 of the uid, which no plain folder contains.
// The file name keeps "_" as it is and is cut, whole escapes, where the key
// would pass MAX_OBJECT_KEY_BYTES (no file name this system holds is).
std::string image_object_key(const SourceServer& server);
// The Description of an image import of `hostname`.
std::string import_description(const std::string& hostname);
// The host name an import Description names; empty when it is not one of ours.
std::string host_of_import_description(const std::string& description);

}  // namespace varnmoor
