// The AWS Query protocol: a form-encoded POST to "/" naming the action and the
// API version, answered with an XML document.
#pragma once

#include <optional>
#include <string>

#include "stdlib_aws/base_client.h"
#include "stdlib_aws/xml.h"

namespace varnmoor {

class QueryClient : public BaseClient {
 public:
  QueryClient(Credentials credentials, std::string service, std::string version, TransportOptions options);
  // Only an endpoint URL: one attempt per call, the system's trust store.
  QueryClient(Credentials credentials, std::string service, std::string version,
              std::optional<std::string> endpoint_url = std::nullopt);

  const std::string& version() const { return version_; }

  // Sends Action, Version and `params` in that order; a status of 400 or more
  // throws AWSError labelled "{service}.{action}". Returns the parsed answer
  // (XmlParseError when it is not XML). A call with a non-empty "ClientToken"
  // is idempotent, so it may be sent again after a 5xx answer or a dropped
  // connection.
  XmlDocument call(const std::string& action, const QueryParams& params = {}) const;

 private:
  std::string version_;
};

}  // namespace varnmoor
