/*
 * Turns one parsed XML page into a Json map. Each page function walks the repeated elements,
 * copies their fields and adds the truncation flag and the markers for the next page; following
 * those markers is left to the caller. Numbers in the parts listing go through a strict range
 * check, while markers stay as text.
 */
#include "stdlib_aws/s3_readers.h"

#include <limits>
#include <stdexcept>

#include "stdlib_aws/std_s3.h"
#include "stdlib_aws/xml.h"

namespace varnmoor::s3_readers {

namespace {

// A whole number of at most `most`; std::invalid_argument naming the field otherwise.
std::uint64_t whole(const std::string& text, const char* field, std::uint64_t most) {
  std::uint64_t value = 0;
  // Empty text is refused, not read as 0. The largest 64-bit value has 20 digits, so longer text
  // is refused before the loop.
  bool valid = !text.empty() && text.size() <= 20;
  for (const char c : text) {
    // The bound is tested before multiplying, so value * 10 + 9 still fits in 64 bits and cannot
    // wrap around to a small number that would pass the range check.
    if (!valid || c < '0' || c > '9' || value > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) {
      valid = false;
      break;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (!valid || value > most) {
    throw std::invalid_argument(std::string(field) + " is not a whole number up to " + std::to_string(most) + ": " +
                                text.substr(0, 64));
  }
  return value;
}

// Only the exact text "true" counts; a missing or different value reads as the last page.
bool truncated(pugi::xml_node root) { return wire::text(root, "IsTruncated") == "true"; }

}  // namespace

std::string unquoted_etag(std::string etag) {
  // The size test keeps front() and back() off an empty string, and leaves a lone quote mark,
  // which is both first and last character, as it is.
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') etag = etag.substr(1, etag.size() - 2);
  return etag;
}

Json multipart_uploads_page(pugi::xml_node root) {
  Json uploads = Json::array();
  for (const pugi::xml_node upload : wire::children(root, "Upload")) {
    uploads.push_back({{"Key", wire::text(upload, "Key")},
                       {"UploadId", wire::text(upload, "UploadId")},
                       {"Initiated", wire::text(upload, "Initiated")}});
  }
  return {{"Uploads", std::move(uploads)},
          {"IsTruncated", truncated(root)},
          {"NextKeyMarker", wire::text(root, "NextKeyMarker")},
          {"NextUploadIdMarker", wire::text(root, "NextUploadIdMarker")}};
}

Json parts_page(pugi::xml_node root) {
  Json parts = Json::array();
  for (const pugi::xml_node part : wire::children(root, "Part")) {
    // One bad number throws and gives up the whole page. Size may be at most 5 * 2^30 = 5368709120
    // bytes.
    parts.push_back({{"PartNumber", whole(wire::text(part, "PartNumber"), "PartNumber", StdS3::MAX_PARTS)},
                     {"Size", whole(wire::text(part, "Size"), "Size", std::uint64_t{5} << 30)},
                     {"ETag", unquoted_etag(wire::text(part, "ETag"))}});
  }
  return {{"Parts", std::move(parts)},
          {"IsTruncated", truncated(root)},
          {"NextPartNumberMarker", wire::text(root, "NextPartNumberMarker")}};
}

}  // namespace varnmoor::s3_readers
