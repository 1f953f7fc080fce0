// Flattening of EC2 operation arguments into Query-protocol form parameters:
// sequence members numbered from 1 ("Filter.1.Value.2"), nested members after
// a dot. A missing required argument throws std::invalid_argument before
// anything is sent.
#pragma once

#include "stdlib_aws/uri_encode.h"
#include "util/json.h"

namespace varnmoor::ec2_params {

QueryParams filters(const Json& args, const std::string& operation);
QueryParams create_security_group(const Json& args);
QueryParams authorize_security_group_ingress(const Json& args);
QueryParams create_key_pair(const Json& args);
QueryParams run_instances(const Json& args);
QueryParams instance_ids(const Json& args);
QueryParams import_image(const Json& args);
QueryParams import_task_ids(const Json& args);

}  // namespace varnmoor::ec2_params
