/*
 * Sends one Query protocol action as a form POST through the base client and turns the answer into
 * XML or an exception. Whether the request may be repeated is decided from the caller's parameters
 * before it is sent.
 */
#include "stdlib_aws/query_client.h"

#include <algorithm>

#include "stdlib_aws/api_error.h"

namespace varnmoor {

namespace {

// An empty token does not count, since it gives the service nothing by which to recognise a
// repeat.
bool carries_client_token(const QueryParams& params) {
  return std::any_of(params.begin(), params.end(),
                     [](const auto& param) { return param.first == "ClientToken" && !param.second.empty(); });
}

}  // namespace

QueryClient::QueryClient(Credentials credentials, std::string service, std::string version, TransportOptions options)
    : BaseClient(std::move(credentials), std::move(service), std::move(options)), version_(std::move(version)) {}

QueryClient::QueryClient(Credentials credentials, std::string service, std::string version,
                         std::optional<std::string> endpoint_url)
    : BaseClient(std::move(credentials), std::move(service), std::move(endpoint_url)), version_(std::move(version)) {}

XmlDocument QueryClient::call(const std::string& action, const QueryParams& params) const {
  QueryParams form{{"Action", action}, {"Version", version_}};
  form.insert(form.end(), params.begin(), params.end());
  const std::string what = service() + "." + action;
  const HttpResponse response =
      request({.method = "POST",
               .path = "/",
               .headers = {{"content-type", "application/x-www-form-urlencoded; charset=utf-8"}},
               .body = RequestBody::from_bytes(wire::form_encode_pairs(form)),
               .operation = what,
               .repeatable = carries_client_token(params)});
  // Checked before parsing, so an error answer is raised with its status and body rather than read
  // as a result.
  if (response.status >= 400) wire::raise_api(response.status, response.body, what);
  return wire::xml(response.body);
}

}  // namespace varnmoor
