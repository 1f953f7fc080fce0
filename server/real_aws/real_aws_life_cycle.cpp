// MGN life-cycle moves an operator makes by hand between the phases of a
// migration: reading the state, setting it back or forward, archiving.
#include "real_aws/answer_fields.h"
#include "real_aws/real_aws.h"

namespace varnmoor {

namespace {

const std::string& known_source_id(const SourceServer& server) {
  if (server.run->mgn_source_server_id.empty()) throw AWSError("Source server id unknown", "InvalidState");
  return server.run->mgn_source_server_id;
}

}  // namespace

std::string RealAWS::mgn_life_cycle_state(const SourceServer& server) {
  // A fresh read of this one server (the shared one may predate the last
  // change); the whole account only when its id is not known yet.
  const std::string& id = server.run->mgn_source_server_id;
  const std::optional<Json> item =
      find_source(server, id.empty() ? mgn_list_unarchived_source_servers() : mgn_source_servers_by_id({id}));
  if (!item) return {};
  return answer::text(answer::field(*item, "lifeCycle"), "state");
}

void RealAWS::mgn_change_life_cycle(SourceServer& server, MgnReadiness state) {
  const std::string& id = known_source_id(server);
  wrapped("ChangeServerLifeCycleState failed: ", [&] {
    return mgn()->change_server_life_cycle_state(
        {{"sourceServerID", id}, {"lifeCycle", {{"state", mgn_state_name(state)}}}});
  });
}

void RealAWS::mgn_mark_archived(SourceServer& server) {
  const std::string& id = known_source_id(server);
  wrapped("MarkAsArchived failed: ", [&] { return mgn()->mark_as_archived({{"sourceServerID", id}}); });
}

}  // namespace varnmoor
