/*
 * Moves a server's record from one attempt to the next and reads the attempts back.
 * start_new_attempt takes a snapshot through current_outputs, clears those fields in the run
 * record and appends the snapshot to the history as a mark. current_attempt_start and
 * earlier_attempts later find such marks with is_attempt_mark, one to bound the current attempt,
 * the other to turn them back into AttemptOutputs. The snapshot has to come before the clearing,
 * because afterwards the ids exist only in the mark.
 */
#include "models/run_attempt.h"

#include "models/json_read.h"
#include "util/clock.h"

namespace varnmoor {

namespace {

using namespace json_read;

// An empty list adds nothing and "; " goes only between groups, so jobs a and b followed by AMI c
// give "MGN jobs a, b; AMI c".
void append_ids(std::string& out, const char* what, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  out += out.empty() ? "" : "; ";
  out += what;
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i == 0 ? " " : ", ") + ids[i];
}

// The mark's detail: what the previous attempt made, for a reader of the file.
std::string mark_detail(const AttemptOutputs& outputs) {
  std::string made;
  append_ids(made, "MGN jobs", outputs.mgn_job_ids);
  // Single ids are tested here because a list holding one empty string is not an empty list:
  // append_ids would print the label with no id after it.
  if (!outputs.import_task_id.empty()) append_ids(made, "import task", {outputs.import_task_id});
  if (!outputs.ami_id.empty()) append_ids(made, "AMI", {outputs.ami_id});
  append_ids(made, "instances", outputs.target_instance_ids);
  if (outputs.image_upload) append_ids(made, "upload", {outputs.image_upload->upload_id});
  return made.empty() ? "started over" : "started over; the previous attempt made " + made;
}

}  // namespace

Json AttemptOutputs::to_dict() const {
  Json map = Json::object();
  if (!mgn_job_ids.empty()) map["mgn_job_ids"] = mgn_job_ids;
  if (!import_task_id.empty()) map["import_task_id"] = import_task_id;
  if (!ami_id.empty()) map["ami_id"] = ami_id;
  if (!target_instance_ids.empty()) map["target_instance_ids"] = target_instance_ids;
  if (!target_private_ip.empty()) map["target_private_ip"] = target_private_ip;
  if (!target_public_ip.empty()) map["target_public_ip"] = target_public_ip;
  if (!client_tokens.empty()) map["client_tokens"] = client_tokens;
  if (image_upload) map["image_upload"] = image_upload->to_dict();
  return map;
}

// A value that is no object gives empty outputs; a token that is not a string is dropped alone and
// the others stay.
AttemptOutputs AttemptOutputs::from_dict(const Json& map) {
  AttemptOutputs outputs;
  if (!map.is_object()) return outputs;
  outputs.mgn_job_ids = text_list(map, "mgn_job_ids");
  outputs.import_task_id = text(map, "import_task_id");
  outputs.ami_id = text(map, "ami_id");
  outputs.target_instance_ids = text_list(map, "target_instance_ids");
  outputs.target_private_ip = text(map, "target_private_ip");
  outputs.target_public_ip = text(map, "target_public_ip");
  if (auto it = map.find("client_tokens"); it != map.end() && it->is_object()) {
    for (const auto& [purpose, token] : it->items()) {
      if (token.is_string()) outputs.client_tokens[purpose] = token.get<std::string>();
    }
  }
  if (auto it = map.find("image_upload"); it != map.end()) outputs.image_upload = ImageUpload::from_dict(*it);
  return outputs;
}

// The braces fill AttemptOutputs by position, so their order must follow the order of its fields.
AttemptOutputs current_outputs(const SourceServer& server) {
  const RunRecord& ran = *server.run;
  return AttemptOutputs{ran.mgn_job_ids,
                        ran.import_task_id,
                        server.method == MigrationMethod::VMIE ? ran.ami_id : std::string(),
                        ran.target_instance_ids,
                        ran.target_private_ip,
                        ran.target_public_ip,
                        ran.client_tokens,
                        ran.image_upload};
}

void start_new_attempt(SourceServer& server) {
  const bool ran_before = server.run->history.is_array() && !server.run->history.empty();
  if (!ran_before) {
    // No attempt came before: ids such a record holds were put there by hand,
    // as plan. Only tokens and upload start afresh, and an untouched record
    // stays as it is.
    if (!server.run->client_tokens.empty()) server.run.edit().client_tokens.clear();
    if (server.run->image_upload) server.run.edit().image_upload.reset();
    return;
  }
  const AttemptOutputs outputs = current_outputs(server);
  RunRecord& ran = server.run.edit();
  ran.mgn_job_ids.clear();
  ran.import_task_id.clear();
  // The snapshot's AMI is empty for every method but VMIE, so an AMI that was chosen rather than
  // imported stays in the record.
  if (!outputs.ami_id.empty()) ran.ami_id.clear();
  ran.target_instance_ids.clear();
  ran.target_private_ip.clear();
  ran.target_public_ip.clear();
  ran.client_tokens.clear();
  ran.image_upload.reset();
  ran.launch_checks.clear();  // what the earlier attempt's instances passed says nothing of the new ones
  ran.history.push_back(
      Json{{"ts", now_epoch()}, {"detail", mark_detail(outputs)}, {PREVIOUS_ATTEMPT_KEY, outputs.to_dict()}});
}

bool is_attempt_mark(const Json& entry) { return entry.is_object() && entry.contains(PREVIOUS_ATTEMPT_KEY); }

// Scans from the newest entry back, so the last of several marks counts. With five entries and a
// mark at index 2, n is 3 when it is found, which is the index just past it. A mark in last place
// gives the history's size: the current attempt has no entries yet.
std::size_t current_attempt_start(const Json& history) {
  if (!history.is_array()) return 0;
  for (std::size_t n = history.size(); n > 0; --n) {
    if (is_attempt_mark(history[n - 1])) return n;
  }
  return 0;
}

std::vector<AttemptOutputs> earlier_attempts(const SourceServer& server) {
  std::vector<AttemptOutputs> attempts;
  if (!server.run->history.is_array()) return attempts;
  for (const Json& entry : server.run->history) {
    // The test must come first: the entry is const, and indexing a const object requires the key
    // to exist.
    if (is_attempt_mark(entry)) attempts.push_back(AttemptOutputs::from_dict(entry[PREVIOUS_ATTEMPT_KEY]));
  }
  return attempts;
}

std::vector<AttemptOutputs> all_attempts(const SourceServer& server) {
  std::vector<AttemptOutputs> attempts{current_outputs(server)};
  for (AttemptOutputs& earlier : earlier_attempts(server)) attempts.push_back(std::move(earlier));
  return attempts;
}

}  // namespace varnmoor
