// Flattening of EC2 operation arguments into Query-protocol form parameters:
// sequence members numbered from 1 ("Filter.1.Value.2"), nested members after
// a dot. A missing required argument throws std::invalid_argument before
// anything is sent.
#pragma once

#include "stdlib_aws/uri_encode.h"
#include "util/json.h"

namespace varnmoor::ec2_params {

// "Filters" as {prefix}.N.Name / {prefix}.N.Value.M (DescribeImportImageTasks spells it "Filters").
QueryParams filters(const Json& args, const std::string& operation, const std::string& prefix = "Filter");
// Filters, MaxResults and NextToken of a paged listing, with the ids `ids_prefix`.N of `ids_arg`.
QueryParams paged_listing(const Json& args, const std::string& operation, const std::string& ids_arg,
                          const std::string& ids_prefix, const std::string& filter_prefix = "Filter");
QueryParams create_security_group(const Json& args);
QueryParams authorize_security_group_ingress(const Json& args);
QueryParams create_key_pair(const Json& args);
QueryParams run_instances(const Json& args);
QueryParams instance_ids(const Json& args);
QueryParams import_image(const Json& args);
QueryParams import_task_ids(const Json& args);
QueryParams describe_images(const Json& args);

}  // namespace varnmoor::ec2_params
