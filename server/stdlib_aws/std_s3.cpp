#include "stdlib_aws/std_s3.h"

#include "stdlib_aws/api_error.h"
#include "stdlib_aws/xml.h"
#include "util/xml_escape.h"

namespace varnmoor {

namespace {

constexpr const char* OCTET_STREAM = "application/octet-stream";

bool stored(long status) { return status == 200 || status == 201; }

// S3 answers CompleteMultipartUpload with 200 before the work is done and
// reports a failure as an <Error> document in that 200's body; only a
// CompleteMultipartUploadResult means the object exists.
bool completed_upload(const HttpResponse& answer) {
  if (!stored(answer.status)) return false;
  try {
    return std::string_view(wire::xml(answer.body).root().name()) == "CompleteMultipartUploadResult";
  } catch (const XmlParseError&) {
    return false;
  }
}

std::string without_quotes(std::string etag) {
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') etag = etag.substr(1, etag.size() - 2);
  return etag;
}

}  // namespace

StdS3::StdS3(Credentials credentials, TransportOptions options)
    : BaseClient(std::move(credentials), "s3", std::move(options)) {}

StdS3::StdS3(Credentials credentials, std::optional<std::string> endpoint_url)
    : BaseClient(std::move(credentials), "s3", std::move(endpoint_url)) {}

UploadPlan StdS3::plan_upload(std::uint64_t file_size) {
  if (file_size <= PART_SIZE) return {false, file_size, 1, file_size};
  const std::uint64_t needed_for_limit = (file_size + MAX_PARTS - 1) / MAX_PARTS;
  const std::uint64_t part_size = std::max(PART_SIZE, needed_for_limit);
  const std::uint64_t part_count = (file_size + part_size - 1) / part_size;
  return {true, part_size, part_count, file_size - (part_count - 1) * part_size};
}

std::string StdS3::object_path(const std::string& bucket, const std::string& key) {
  return "/" + bucket + "/" + wire::uri_encode(key, /*keep_slash=*/true);
}

std::string StdS3::completion_document(const std::vector<std::pair<std::uint64_t, std::string>>& parts) {
  std::string document = "<CompleteMultipartUpload>";
  for (const auto& [number, etag] : parts) {
    document += "<Part><PartNumber>" + std::to_string(number) + "</PartNumber><ETag>&quot;" + xml_escape(etag) +
                "&quot;</ETag></Part>";
  }
  return document + "</CompleteMultipartUpload>";
}

HttpResponse StdS3::put_part(const std::string& bucket, const std::string& key, const RequestBody& body,
                             const QueryParams& query) const {
  return request("PUT", object_path(bucket, key), query, {{"content-type", OCTET_STREAM}}, body, std::nullopt,
                 "s3.PutObject");
}

void StdS3::upload_file(const std::filesystem::path& path, const std::string& bucket, const std::string& key,
                        const Callback& callback) const {
  const std::uint64_t size = std::filesystem::file_size(path);
  const UploadPlan plan = plan_upload(size);
  if (plan.multipart) {
    upload_multipart(path, bucket, key, plan, callback);
    return;
  }
  const HttpResponse response = put_part(bucket, key, RequestBody::from_file(path, 0, size), {});
  if (!stored(response.status)) wire::raise_api(response.status, response.body, "s3.PutObject");
  if (callback) callback(size);
}

void StdS3::upload_multipart(const std::filesystem::path& path, const std::string& bucket, const std::string& key,
                             const UploadPlan& plan, const Callback& callback) const {
  const std::string object = object_path(bucket, key);
  const HttpResponse created = request("POST", object, {{"uploads", ""}}, {{"content-type", OCTET_STREAM}},
                                       RequestBody(), std::nullopt, "s3.CreateMultipartUpload");
  if (!stored(created.status)) wire::raise_api(created.status, created.body, "s3.CreateMultipartUpload");
  const std::string upload_id = wire::text(wire::xml(created.body).root(), "UploadId");

  std::vector<std::pair<std::uint64_t, std::string>> parts;
  for (std::uint64_t number = 1; number <= plan.part_count; ++number) {
    const std::uint64_t offset = (number - 1) * plan.part_size;
    const std::uint64_t length = number == plan.part_count ? plan.last_part_size : plan.part_size;
    const HttpResponse answer = put_part(bucket, key, RequestBody::from_file(path, offset, length),
                                         {{"partNumber", std::to_string(number)}, {"uploadId", upload_id}});
    if (!stored(answer.status)) wire::raise_api(answer.status, answer.body, "s3.UploadPart " + std::to_string(number));
    const auto etag = answer.headers.find("etag");
    parts.emplace_back(number, etag == answer.headers.end() ? std::string() : without_quotes(etag->second));
    if (callback) callback(length);
  }

  const HttpResponse completed = request("POST", object, {{"uploadId", upload_id}}, {{"content-type", "application/xml"}},
                                         RequestBody::from_bytes(completion_document(parts)), std::nullopt,
                                         "s3.CompleteMultipartUpload");
  if (!completed_upload(completed)) wire::raise_api(completed.status, completed.body, "s3.CompleteMultipartUpload");
}

}  // namespace varnmoor
