/*
 * Builds the five service clients from the same credentials and options, and finds one by its
 * service name. The overload taking an endpoint URL goes through the one taking full options, so
 * construction happens in one place.
 */
#include "stdlib_aws/stdlib_clients.h"

#include <stdexcept>

namespace varnmoor {

std::shared_ptr<BaseClient> StdlibClients::at(const std::string& service) const {
  if (service == "sts") return sts;
  if (service == "ec2") return ec2;
  if (service == "mgn") return mgn;
  if (service == "s3") return s3;
  // This name has a hyphen, unlike the "servicequotas" key of
  // TransportOptions::service_endpoint_urls.
  if (service == "service-quotas") return service_quotas;
  throw std::out_of_range("no built-in client for the service '" + service +
                          "' (sts, ec2, mgn, s3 or service-quotas)");
}

StdlibClients stdlib_clients(const Credentials& credentials, const TransportOptions& options) {
  return {std::make_shared<StdSTS>(credentials, options), std::make_shared<StdEC2>(credentials, options),
          std::make_shared<StdMGN>(credentials, options), std::make_shared<StdS3>(credentials, options),
          std::make_shared<StdServiceQuotas>(credentials, options)};
}

StdlibClients stdlib_clients(const Credentials& credentials, const std::optional<std::string>& endpoint_url) {
  return stdlib_clients(credentials, single_attempt_options(endpoint_url));
}

}  // namespace varnmoor
