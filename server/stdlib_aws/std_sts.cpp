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
