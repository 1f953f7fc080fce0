// The STS operations the live backend and the credentials chain need, over
// the Query protocol.
#pragma once

#include "stdlib_aws/query_client.h"
#include "util/json.h"

namespace varnmoor {

class StdSTS : public QueryClient {
 public:
  static constexpr const char* VERSION = "2011-06-15";

  StdSTS(Credentials credentials, TransportOptions options);
  // Only an endpoint URL: one attempt per call, the system's trust store.
  explicit StdSTS(Credentials credentials, std::optional<std::string> endpoint_url = std::nullopt);

  // {"Account", "Arn", "UserId"} of the signing identity.
  Json get_caller_identity(const Json& args = Json::object()) const;

  // AssumeRole / AssumeRoleWithWebIdentity with the request fields given as
  // strings ("RoleArn", "RoleSessionName", "ExternalId", "DurationSeconds",
  // "SerialNumber", "TokenCode", "WebIdentityToken"). Answer:
  // {"Credentials": {"AccessKeyId", "SecretAccessKey", "SessionToken",
  // "Expiration"}, "AssumedRoleUser": {"Arn"}}. AssumeRoleWithWebIdentity is
  // sent unsigned when the client's provider is anonymous, as AWS expects.
  Json assume_role(const Json& args) const;
  // GetSessionToken ("DurationSeconds", "SerialNumber", "TokenCode"); the
  // answer has the same "Credentials" as AssumeRole's.
  Json get_session_token(const Json& args) const;
  Json assume_role_with_web_identity(const Json& args) const;
};

}  // namespace varnmoor
