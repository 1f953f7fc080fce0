// The built-in service clients, built from one set of credentials and one
// set of transport options, so that one endpoint URL retargets every service
// at once and all of them share the CA bundle and the retry policy.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "stdlib_aws/std_ec2.h"
#include "stdlib_aws/std_mgn.h"
#include "stdlib_aws/std_s3.h"
#include "stdlib_aws/std_service_quotas.h"
#include "stdlib_aws/std_sts.h"
#include "stdlib_aws/transport_options.h"

namespace varnmoor {

struct StdlibClients {
  std::shared_ptr<StdSTS> sts;
  std::shared_ptr<StdEC2> ec2;
  std::shared_ptr<StdMGN> mgn;
  std::shared_ptr<StdS3> s3;
  std::shared_ptr<StdServiceQuotas> service_quotas;

  // By service name ("sts", "ec2", "mgn", "s3", "service-quotas"); throws
  // std::out_of_range otherwise.
  std::shared_ptr<BaseClient> at(const std::string& service) const;
};

// Every transport option: endpoint URL, CA bundle, retry policy.
StdlibClients stdlib_clients(const Credentials& credentials, const TransportOptions& options);
// Only an endpoint URL: one attempt per call, the system's trust store.
StdlibClients stdlib_clients(const Credentials& credentials,
                             const std::optional<std::string>& endpoint_url = std::nullopt);

}  // namespace varnmoor
