/*
 * Sends MGN operations as JSON POSTs and hands back their answers as maps. The named operations
 * differ only in how they shape the body: some forward the arguments whole, some pick out named
 * ones, and some fill in defaults. They all go through call, which alone deals with transport,
 * error statuses and parsing. Paging is left to the caller, as each operation makes one call.
 */
#include "stdlib_aws/std_mgn.h"

#include "stdlib_aws/api_error.h"
#include "stdlib_aws/json_answer.h"
#include "util/text.h"

namespace varnmoor {

namespace {

// The named arguments the operation sends, in this order; the rest are dropped.
Json pick(const Json& args, std::initializer_list<const char*> names) {
  // A name that is absent is skipped, but one present with null is copied as null. Arguments that
  // are not an object give an empty map, which call sends as {}.
  Json out = Json::object();
  for (const char* name : names) {
    if (args.is_object() && args.contains(name)) out[name] = args.at(name);
  }
  return out;
}

// Null counts as absent here, unlike in pick, so an explicit null also gets the fallback.
Json with_default(const Json& args, const char* name, Json fallback) {
  return args.is_object() && args.contains(name) && !args.at(name).is_null() ? args.at(name) : fallback;
}

// Other arguments, a nextToken included, are dropped; without maxResults the answer holds at most
// one entry.
Json max_results_only(const Json& args) { return {{"maxResults", with_default(args, "maxResults", 1)}}; }

}  // namespace

StdMGN::StdMGN(Credentials credentials, TransportOptions options)
    : BaseClient(std::move(credentials), "mgn", std::move(options)) {}

StdMGN::StdMGN(Credentials credentials, std::optional<std::string> endpoint_url)
    : BaseClient(std::move(credentials), "mgn", std::move(endpoint_url)) {}

Json StdMGN::call(const std::string& op, const Json& body) const {
  // A body that is not an object, such as an array, is replaced by {} as well, so the service
  // receives a JSON object in every case.
  const Json payload = body.is_object() && !body.empty() ? body : Json::object();
  const std::string what = "mgn." + op;
  HttpResponse response = request({.method = "POST",
                                         .path = "/" + op,
                                         .headers = {{"content-type", "application/json"}},
                                         .body = RequestBody::from_bytes(dump_json(payload, -1)),
                                         .operation = what});
  // Checked before any parsing: an error's JSON body would otherwise come back looking like an
  // ordinary answer.
  if (response.status >= 400) wire::raise_api(response.status, response.body, what);
  if (trim(response.body).empty()) return Json::object();
  try {
    Json answer = wire::parse_json_answer(response.body);
    // Swapping with an empty temporary releases the buffer, where clear() could keep its capacity.
    std::string().swap(response.body);  // a listing page's text is let go of before its tree travels on
    // Callers look up fields by name, so a valid answer that is an array or a bare value is turned
    // into an empty map.
    if (!answer.is_object()) return Json::object();
    return answer;  // moved out: a listing page is a large tree
  } catch (const std::exception&) {
    // Text that does not parse is not reported; the caller cannot tell it from an answer without
    // fields.
    return Json::object();
  }
}

Json StdMGN::initialize_service(const Json&) const { return call("InitializeService"); }

Json StdMGN::describe_replication_configuration_templates(const Json& args) const {
  return call("DescribeReplicationConfigurationTemplates", max_results_only(args));
}

Json StdMGN::describe_launch_configuration_templates(const Json& args) const {
  return call("DescribeLaunchConfigurationTemplates", max_results_only(args));
}

// Forwarded without pick, so unknown names and nulls reach the service, which decides about them.
Json StdMGN::create_replication_configuration_template(const Json& args) const {
  return call("CreateReplicationConfigurationTemplate", args);
}

Json StdMGN::create_launch_configuration_template(const Json& args) const {
  return call("CreateLaunchConfigurationTemplate", args);
}

Json StdMGN::describe_source_servers(const Json& args) const { return call("DescribeSourceServers", args); }

// One id under the singular name, where start_test and start_cutover take a list under
// sourceServerIDs. With the wrong spelling pick drops the argument, and the request goes out
// without it.
Json StdMGN::start_replication(const Json& args) const {
  return call("StartReplication", pick(args, {"sourceServerID"}));
}

Json StdMGN::start_test(const Json& args) const { return call("StartTest", pick(args, {"sourceServerIDs"})); }

Json StdMGN::start_cutover(const Json& args) const { return call("StartCutover", pick(args, {"sourceServerIDs"})); }

// Both fields are sent each time, so a call without arguments asks for {"filters": {},
// "maxResults": 1}. Other arguments are not passed on.
Json StdMGN::describe_jobs(const Json& args) const {
  return call("DescribeJobs", {{"filters", with_default(args, "filters", Json::object())},
                               {"maxResults", with_default(args, "maxResults", 1)}});
}

Json StdMGN::finalize_cutover(const Json& args) const {
  return call("FinalizeCutover", pick(args, {"sourceServerID"}));
}

Json StdMGN::terminate_target_instances(const Json& args) const {
  return call("TerminateTargetInstances", pick(args, {"sourceServerIDs"}));
}

// lifeCycle is copied whole, as the nested value the caller built.
Json StdMGN::change_server_life_cycle_state(const Json& args) const {
  return call("ChangeServerLifeCycleState", pick(args, {"sourceServerID", "lifeCycle"}));
}

Json StdMGN::mark_as_archived(const Json& args) const { return call("MarkAsArchived", pick(args, {"sourceServerID"})); }

Json StdMGN::get_launch_configuration(const Json& args) const {
  return call("GetLaunchConfiguration", pick(args, {"sourceServerID"}));
}

// Launch settings other than these three are dropped here, so adding one to the arguments has no
// effect until it is named in this list.
Json StdMGN::update_launch_configuration(const Json& args) const {
  return call("UpdateLaunchConfiguration",
              pick(args, {"sourceServerID", "targetInstanceTypeRightSizingMethod", "launchDisposition"}));
}

}  // namespace varnmoor
