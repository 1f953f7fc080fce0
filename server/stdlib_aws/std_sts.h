// The STS operation the live backend needs, over the Query protocol.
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
};

}  // namespace varnmoor
