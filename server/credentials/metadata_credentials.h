// Keys from the machine the program runs on: the container credentials
// endpoint (AWS_CONTAINER_CREDENTIALS_RELATIVE_URI or _FULL_URI, with
// AWS_CONTAINER_AUTHORIZATION_TOKEN or _TOKEN_FILE) and the EC2 instance
// metadata service through IMDSv2 (a session token first; honours
// AWS_EC2_METADATA_SERVICE_ENDPOINT and AWS_EC2_METADATA_DISABLED). Both are
// asked with short time-outs so that a desk machine without them is not held
// up. Absent means "not here"; a source that answers wrongly is an error.
#pragma once

#include <optional>
#include <string>

#include "credentials/chain_context.h"
#include "stdlib_aws/credentials_provider.h"

namespace varnmoor::credentials {

// Whether the environment names a container credentials endpoint.
bool container_credentials_configured();
// Throws std::runtime_error for a URL container_endpoint.h refuses (before
// anything is looked up or sent), an unreachable endpoint or a bad answer.
AwsKeys container_keys(const ChainContext& context);

// Whether AWS_EC2_METADATA_DISABLED turns the instance metadata off.
bool instance_metadata_disabled();
// Absent when the metadata service does not answer or the instance has no role.
std::optional<AwsKeys> instance_metadata_keys(const ChainContext& context);

}  // namespace varnmoor::credentials
