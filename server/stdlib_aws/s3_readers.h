// Reading S3's listing answers (XML, namespaces stripped) into maps with the
// SDK's field names. An answer may be broken or hostile: a number that is not
// a whole number in range fails with std::invalid_argument; anything missing
// reads as empty.
#pragma once

#include <string>

#include <pugixml.hpp>

#include "util/json.h"

namespace varnmoor::s3_readers {

// An ETag as S3 quotes it ("\"abc\""), without the quotes.
std::string unquoted_etag(std::string etag);

// One ListMultipartUploads page: {"Uploads": [{"Key", "UploadId", "Initiated"}],
// "IsTruncated", "NextKeyMarker", "NextUploadIdMarker"}.
Json multipart_uploads_page(pugi::xml_node root);

// One ListParts page: {"Parts": [{"PartNumber", "Size", "ETag"}], "IsTruncated",
// "NextPartNumberMarker"}; the ETag without its quotes.
Json parts_page(pugi::xml_node root);

}  // namespace varnmoor::s3_readers
