/*
 * Calls STS operations through the query client and reshapes their XML answers into JSON under the
 * service's own field names. The caller identity is read directly, while the three operations that
 * issue temporary credentials share one path: string_params builds the query and role_answer reads
 * the result.
 */
#include "stdlib_aws/std_sts.h"

namespace varnmoor {

StdSTS::StdSTS(Credentials credentials, TransportOptions options)
    : QueryClient(std::move(credentials), "sts", VERSION, std::move(options)) {}

StdSTS::StdSTS(Credentials credentials, std::optional<std::string> endpoint_url)
    : QueryClient(std::move(credentials), "sts", VERSION, std::move(endpoint_url)) {}

Json StdSTS::get_caller_identity(const Json& /*args*/) const {
  const XmlDocument answer = call("GetCallerIdentity");
  pugi::xml_node result = wire::first(answer.root(), {"GetCallerIdentityResult"});
  if (!result) result = answer.root();
  return Json{{"Account", wire::text(result, "Account")},
              {"Arn", wire::text(result, "Arn")},
              {"UserId", wire::text(result, "UserId")}};
}

}  // namespace varnmoor

namespace varnmoor {

namespace {

// Only non-empty strings are passed on, so a duration has to be given as "3600"; the number 3600
// would be skipped.
QueryParams string_params(const Json& args) {
  QueryParams params;
  for (const auto& [name, value] : args.items()) {
    if (value.is_string() && !value.get<std::string>().empty()) params.emplace_back(name, value.get<std::string>());
  }
  return params;
}

// The operations wrap the same fields in differently named result elements, hence the name as a
// parameter. If that element is absent, the search starts from the root.
Json role_answer(const XmlDocument& answer, std::string_view result_name) {
  pugi::xml_node result = wire::first(answer.root(), {result_name});
  if (!result) result = answer.root();
  const pugi::xml_node credentials = wire::first(result, {"Credentials"});
  // GetSessionToken assumes no role and its answer has no such element, so the node is null for
  // that operation.
  const pugi::xml_node user = wire::first(result, {"AssumedRoleUser"});
  // The key pair is temporary and works only together with its session token, so callers must keep
  // all three values.
  return Json{{"Credentials",
               {{"AccessKeyId", wire::text(credentials, "AccessKeyId")},
                {"SecretAccessKey", wire::text(credentials, "SecretAccessKey")},
                {"SessionToken", wire::text(credentials, "SessionToken")},
                {"Expiration", wire::text(credentials, "Expiration")}}},
              {"AssumedRoleUser", {{"Arn", wire::text(user, "Arn")}}}};
}

}  // namespace

Json StdSTS::assume_role(const Json& args) const {
  return role_answer(call("AssumeRole", string_params(args)), "AssumeRoleResult");
}

Json StdSTS::get_session_token(const Json& args) const {
  return role_answer(call("GetSessionToken", string_params(args)), "GetSessionTokenResult");
}

Json StdSTS::assume_role_with_web_identity(const Json& args) const {
  return role_answer(call("AssumeRoleWithWebIdentity", string_params(args)), "AssumeRoleWithWebIdentityResult");
}

}  // namespace varnmoor
