// StdS3's look-ups: an object, and the unfinished multipart uploads with
// their parts, every page followed.
#include <charconv>
#include <stdexcept>

#include "stdlib_aws/api_error.h"
#include "stdlib_aws/s3_readers.h"
#include "stdlib_aws/std_s3.h"
#include "stdlib_aws/xml.h"

namespace varnmoor {

namespace {

// A truncated answer must name a marker past the last one: a peer that repeats
// it would otherwise keep the listing going for ever.
void require_progress(bool advanced, const std::string& what) {
  if (!advanced) throw std::runtime_error(what + ": a truncated answer without a new marker; the listing cannot go on");
}

}  // namespace

// The size comes from the Content-Length header, because an answer to HEAD carries no body to
// measure. A missing ETag is tolerated and leaves that field empty, but a missing or malformed
// length throws, so a returned size was really read from the answer.
std::optional<StoredObject> StdS3::head_object(const std::string& bucket, const std::string& key) const {
  const std::string what = "s3.HeadObject";
  const HttpResponse answer = request({.method = "HEAD", .path = object_path(bucket, key), .operation = what});
  // Tested before the general status check, so that absence is an ordinary result and not an
  // exception.
  if (answer.status == 404) return std::nullopt;
  if (answer.status != 200) wire::raise_api(answer.status, answer.body, what);
  StoredObject object;
  const auto length = answer.headers.find("content-length");
  const std::string_view digits = length == answer.headers.end() ? std::string_view() : std::string_view(length->second);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), object.size);
  // from_chars stops at the first character that is not a digit without reporting an error, so the
  // end pointer is checked as well: "12a" would parse as 12 but end one character early, and is
  // refused. A number too large for 64 bits comes back as an error code.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    throw std::runtime_error(what + ": the answer carries no readable Content-Length");
  }
  if (const auto etag = answer.headers.find("etag"); etag != answer.headers.end()) {
    object.etag = s3_readers::unquoted_etag(etag->second);
  }
  return object;
}

Json StdS3::list_multipart_uploads(const std::string& bucket, const std::string& prefix) const {
  const std::string what = "s3.ListMultipartUploads";
  Json uploads = Json::array();
  std::string key_marker;
  std::string id_marker;
  for (int page = 0; page < MAX_LISTING_PAGES; ++page) {
    QueryParams query{{"uploads", ""}};
    if (!prefix.empty()) query.emplace_back("prefix", prefix);
    // The first request carries no markers. An upload id marker has a meaning only beside a key
    // marker, so the key alone decides whether both are sent.
    if (!key_marker.empty()) {
      query.emplace_back("key-marker", key_marker);
      query.emplace_back("upload-id-marker", id_marker);
    }
    const HttpResponse answer = request({.method = "GET", .path = "/" + bucket, .query = query, .operation = what});
    if (answer.status != 200) wire::raise_api(answer.status, answer.body, what);
    Json read = s3_readers::multipart_uploads_page(wire::xml(answer.body).root());
    for (Json& upload : read["Uploads"]) uploads.push_back(std::move(upload));
    if (!read["IsTruncated"].get<bool>()) return uploads;
    std::string next_key = read["NextKeyMarker"];
    std::string next_id = read["NextUploadIdMarker"];
    // One marker may stay the same: when the uploads of one key fill several pages, the key
    // repeats and only the id changes. An unchanged pair is refused, and so is an empty key, which
    // would make the next request start again from the first page.
    require_progress(!next_key.empty() && (next_key != key_marker || next_id != id_marker), what);
    key_marker = std::move(next_key);
    id_marker = std::move(next_id);
  }
  // Reached only when the last permitted page is still truncated; a listing that ends exactly on
  // that page has already returned.
  throw std::runtime_error(what + ": more than " + std::to_string(MAX_LISTING_PAGES) + " pages");
}

std::optional<std::string> StdS3::newest_open_upload(const std::string& bucket, const std::string& key) const {
  std::optional<std::string> newest;
  // The key is passed as a prefix, so longer keys are listed too: a search for "a/b" also brings
  // "a/b2", which the exact comparison drops.
  for (const Json& upload : list_multipart_uploads(bucket, key)) {
    // Listed by key, then oldest first: the last of the key is the newest.
    if (upload.value("Key", "") == key) newest = upload.value("UploadId", "");
  }
  return newest;
}

// A refusal throws, so an empty vector means S3 answered and listed no parts.
std::vector<UploadedPart> StdS3::list_parts(const std::string& bucket, const std::string& key,
                                            const std::string& upload_id) const {
  const std::string what = "s3.ListParts";
  std::vector<UploadedPart> parts;
  std::string marker;
  for (int page = 0; page < MAX_LISTING_PAGES; ++page) {
    QueryParams query{{"uploadId", upload_id}};
    if (!marker.empty()) query.emplace_back("part-number-marker", marker);
    const HttpResponse answer =
        request({.method = "GET", .path = object_path(bucket, key), .query = query, .operation = what});
    if (answer.status != 200) wire::raise_api(answer.status, answer.body, what);
    Json read = s3_readers::parts_page(wire::xml(answer.body).root());
    for (const Json& part : read["Parts"]) {
      parts.push_back({part["PartNumber"].get<std::uint64_t>(), part["Size"].get<std::uint64_t>(),
                       part["ETag"].get<std::string>()});
    }
    if (!read["IsTruncated"].get<bool>()) return parts;
    std::string next = read["NextPartNumberMarker"];
    require_progress(!next.empty() && next != marker, what);
    marker = std::move(next);
  }
  throw std::runtime_error(what + ": more than " + std::to_string(MAX_LISTING_PAGES) + " pages");
}

}  // namespace varnmoor
