// Attempts: a server started over (run again after it failed or migrated, or
// restarted on purpose) begins a new attempt at its migration.
//
// What the previous attempt made in the account (its import task and AMI,
// instances, launch jobs, tokens, upload) may still exist, so its ids are kept,
// but in the history, in one entry without a state that marks where the new
// attempt begins: a resume reads the record's own fields and the entries after
// that mark, so it adopts only what the current attempt made, while
// `resources` still finds the earlier attempts' resources in the history.
//
// Lasting facts of the server stay in the record: its plan, the MGN source
// server the installed agent registered (a new attempt replicates it again),
// and a rebuild's AMI, which the operator chose for it. Plain functions on a
// record; no threads of their own.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/source_server.h"

namespace varnmoor {

// The ids one attempt recorded that name what it made in the account.
struct AttemptOutputs {
  std::vector<std::string> mgn_job_ids;
  std::string import_task_id;
  std::string ami_id;  // the imported image; a rebuild's AMI is plan, never taken
  std::vector<std::string> target_instance_ids;
  std::string target_private_ip;
  std::string target_public_ip;
  std::map<std::string, std::string> client_tokens;
  std::optional<ImageUpload> image_upload;

  bool empty() const { return *this == AttemptOutputs{}; }
  // The fields that are set, under the record's own names.
  Json to_dict() const;
  // Lenient, as records are read: what cannot be read is left empty.
  static AttemptOutputs from_dict(const Json& map);
  bool operator==(const AttemptOutputs&) const = default;
};

// What the record's own fields name of the current attempt's outputs.
AttemptOutputs current_outputs(const SourceServer& server);

// The key of the attempt mark that holds the previous attempt's ids.
inline constexpr const char* PREVIOUS_ATTEMPT_KEY = "previous_attempt";

// Begins a new attempt: new tokens and no upload, and when an attempt came
// before (the record has a history), its outputs moved out of the record into
// an attempt mark appended to the history ("ts", "detail" and the ids).
void start_new_attempt(SourceServer& server);

// True for an entry start_new_attempt wrote.
bool is_attempt_mark(const Json& entry);

// The position in the history of the current attempt's first entry: just past
// the last attempt mark; 0 when there is none or the history is no list.
std::size_t current_attempt_start(const Json& history);

// The outputs of every earlier attempt, oldest first, as the marks hold them.
std::vector<AttemptOutputs> earlier_attempts(const SourceServer& server);

// The current attempt's outputs, then every earlier attempt's: all the ids of
// what the server's runs made.
std::vector<AttemptOutputs> all_attempts(const SourceServer& server);

}  // namespace varnmoor
