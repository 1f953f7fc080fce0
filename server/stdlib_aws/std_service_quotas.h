// The Service Quotas operations the live backend calls, over the JSON 1.1
// protocol: a POST to "/" whose "X-Amz-Target" header names the operation,
// with a JSON body, answered with JSON. Arguments and answers use the
// service's own field names.
#pragma once

#include "stdlib_aws/base_client.h"
#include "util/json.h"

namespace varnmoor {

class StdServiceQuotas : public BaseClient {
 public:
  StdServiceQuotas(Credentials credentials, TransportOptions options);
  // Only an endpoint URL: one attempt per call, the system's trust store.
  explicit StdServiceQuotas(Credentials credentials, std::optional<std::string> endpoint_url = std::nullopt);

  // One operation with `body` (an empty object when null or empty). A status of
  // 400 or more throws AWSError "servicequotas.{op} failed ..."; an empty or
  // non-JSON answer gives an empty map.
  Json call(const std::string& op, const Json& body = Json::object()) const;

  // {"Quota": {"QuotaCode", "QuotaName", "Value", ...}}: the applied value.
  Json get_service_quota(const Json& args) const;             // ServiceCode, QuotaCode
  // The same shape: the value AWS gives an account that asked for no increase.
  Json get_aws_default_service_quota(const Json& args) const;  // ServiceCode, QuotaCode
};

}  // namespace varnmoor
