// The fourteen MGN (Application Migration Service) operations the live backend
// calls, over REST-JSON: a POST to "/{Operation}" with a JSON body, answered
// with JSON. Arguments and answers use the service's own field names.
#pragma once

#include "stdlib_aws/base_client.h"
#include "util/json.h"

namespace varnmoor {

class StdMGN : public BaseClient {
 public:
  StdMGN(Credentials credentials, TransportOptions options);
  // Only an endpoint URL: one attempt per call, the system's trust store.
  explicit StdMGN(Credentials credentials, std::optional<std::string> endpoint_url = std::nullopt);

  // One operation with `body` (an empty object when null or empty). A status of
  // 400 or more throws AWSError "mgn.{op} failed ..."; an empty or non-JSON
  // answer gives an empty map.
  Json call(const std::string& op, const Json& body = Json::object()) const;

  Json initialize_service(const Json& args = Json::object()) const;
  Json describe_replication_configuration_templates(const Json& args = Json::object()) const;  // maxResults (1)
  Json describe_launch_configuration_templates(const Json& args = Json::object()) const;       // maxResults (1)
  Json create_replication_configuration_template(const Json& args) const;  // the arguments as given
  Json create_launch_configuration_template(const Json& args) const;       // the arguments as given
  Json describe_source_servers(const Json& args = Json::object()) const;   // the arguments as given
  Json start_replication(const Json& args) const;                          // sourceServerID
  Json start_test(const Json& args) const;                                 // sourceServerIDs
  Json start_cutover(const Json& args) const;                              // sourceServerIDs
  Json describe_jobs(const Json& args = Json::object()) const;             // filters ({}), maxResults (1)
  Json finalize_cutover(const Json& args) const;                           // sourceServerID
  Json terminate_target_instances(const Json& args) const;                 // sourceServerIDs
  Json change_server_life_cycle_state(const Json& args) const;             // sourceServerID, lifeCycle
  Json mark_as_archived(const Json& args) const;                           // sourceServerID
  Json get_launch_configuration(const Json& args) const;                   // sourceServerID
  // sourceServerID, targetInstanceTypeRightSizingMethod, launchDisposition
  Json update_launch_configuration(const Json& args) const;
};

}  // namespace varnmoor
