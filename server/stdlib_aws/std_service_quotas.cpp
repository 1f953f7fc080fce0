/*
 * Turns each quota look-up into one POST through the base client and hands back the JSON answer.
 * Both look-ups first narrow their arguments to the fields they share and differ only in the
 * operation name they give to call. That method puts the name into the target header, throws on an
 * error status and otherwise returns an object, whatever the body holds.
 */
#include "stdlib_aws/std_service_quotas.h"

#include "stdlib_aws/api_error.h"
#include "stdlib_aws/json_answer.h"
#include "util/text.h"

namespace varnmoor {

namespace {

constexpr const char* SERVICE = "servicequotas";
constexpr const char* TARGET_PREFIX = "ServiceQuotasV20190624.";

// Other arguments are dropped here and never reach the service. A missing field is left out, not
// sent empty.
Json quota_arguments(const Json& args) {
  Json out = Json::object();
  for (const char* name : {"ServiceCode", "QuotaCode"}) {
    if (args.is_object() && args.contains(name)) out[name] = args.at(name);
  }
  return out;
}

}  // namespace

StdServiceQuotas::StdServiceQuotas(Credentials credentials, TransportOptions options)
    : BaseClient(std::move(credentials), SERVICE, std::move(options)) {}

StdServiceQuotas::StdServiceQuotas(Credentials credentials, std::optional<std::string> endpoint_url)
    : BaseClient(std::move(credentials), SERVICE, std::move(endpoint_url)) {}

Json StdServiceQuotas::call(const std::string& op, const Json& body) const {
  const Json payload = body.is_object() && !body.empty() ? body : Json::object();
  const std::string what = std::string(SERVICE) + "." + op;
  const HttpResponse response =
      request({.method = "POST",
               .path = "/",
               .headers = {{"content-type", "application/x-amz-json-1.1"}, {"x-amz-target", TARGET_PREFIX + op}},
               .body = RequestBody::from_bytes(dump_json(payload, -1)),
               .operation = what});
  if (response.status >= 400) wire::raise_api(response.status, response.body, what);
  if (trim(response.body).empty()) return Json::object();
  try {
    Json answer = wire::parse_json_answer(response.body);
    // Valid JSON of another kind, such as a list, also becomes an empty object, so callers can
    // look up fields without testing the type first.
    return answer.is_object() ? answer : Json::object();
  } catch (const std::exception&) {
    return Json::object();
  }
}

Json StdServiceQuotas::get_service_quota(const Json& args) const {
  return call("GetServiceQuota", quota_arguments(args));
}

Json StdServiceQuotas::get_aws_default_service_quota(const Json& args) const {
  return call("GetAWSDefaultServiceQuota", quota_arguments(args));
}

}  // namespace varnmoor
