// One on-premises server to migrate, with its plan, state and results.
//
// A plain value. The window keeps one per uid in its inventory; the engine
// migrates its own copies and reports them back as complete snapshots.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/enums.h"
#include "models/records.h"
#include "util/boxed.h"
#include "util/json.h"

namespace varnmoor {

// What runs recorded for one server: where it stands in words, the ids of what
// they made in the account, the target's addresses, times, history, request
// tokens and the image upload. Kept out of line in the server: most servers of
// a large inventory are planned long before any run touches them.
struct RunRecord {
  std::string status_detail;
  std::string mgn_source_server_id;
  std::vector<std::string> mgn_job_ids;
  std::string import_task_id;
  std::string ami_id;
  std::vector<std::string> target_instance_ids;
  std::string target_private_ip;
  std::string target_public_ip;
  std::string last_error;
  std::optional<double> started_at;
  std::optional<double> finished_at;
  // One map per state change: "ts", "state", "detail", "progress"; null, and
  // written as an empty list, until the first change. A server started over
  // also holds a state-less mark where each new attempt began, with the ids
  // the attempt before it made (models/run_attempt.h).
  Json history;
  // The idempotency token of each creating request a run sent or is about to
  // send for this server ("RunInstances", "ImportImage"), kept so that a resend
  // after a crash or a lost answer adopts what the first request made. Written
  // to the file only when not empty.
  std::map<std::string, std::string> client_tokens;
  // The multipart upload of the disk image a run began; written only when set.
  std::optional<ImageUpload> image_upload;
  // The S3 key the run uploads the disk image to (this server's own), kept
  // for the import a later step or a resumed run starts; written only when set.
  std::string image_key;
  // The phase a run stopped the server after, holding it for a later run to
  // go on from (models/phase_hold.h); written only when set.
  std::optional<Phase> held_after;
  // The checks the current attempt's launched instances passed, one line
  // each ("test instance i-0abc: status checks 2/2 passed"); written only when set.
  std::vector<std::string> launch_checks;

  bool operator==(const RunRecord&) const = default;
};

struct SourceServer {
  std::string hostname;
  std::string ip_address;
  ServerType server_type = ServerType::VIRTUAL;
  std::string hypervisor = "VMware vSphere/ESXi";
  std::string os_name;
  std::string os_version;
  std::string architecture = "x86_64";
  int cpus = 2;
  double ram_gb = 4.0;
  std::vector<DiskSpec> disks;
  std::string notes;
  int wave = 1;
  int priority = 5;
  MigrationMethod method = MigrationMethod::MGN;
  std::string app_name;
  std::string environment;
  std::string ssh_user;
  int ssh_port = 22;
  // The login the agent rollout uses on this host (SSH or WinRM); empty: the
  // general one. Never a password. Written only when set.
  std::string login_user;
  bool discovered = false;
  ServerState state = ServerState::DISCOVERED;
  std::string target_instance_type;
  // The subnet and security groups this server launches into; empty: the
  // project's target (models/launch_network.h). Written only when set.
  std::string target_subnet_id;
  std::vector<std::string> target_security_group_ids;
  std::string image_path;
  std::string image_format;
  // TCP ports a launched instance must answer on before it counts (22, 443);
  // written only when set.
  std::vector<int> check_ports;
  double progress = 0.0;
  // What runs did; empty (one pointer) until a run first changes the server.
  Boxed<RunRecord> run;
  // Keys of the map read that this version does not know, written back after
  // the known ones; null when none.
  Json unknown_keys;

  // hostname + "|" + ip_address: the identity of a server everywhere.
  std::string uid() const { return hostname + "|" + ip_address; }
  // Sum of disk sizes rounded to one decimal, a tie to the even digit.
  double total_disk_gb() const;
  // "Physical", or "Virtual (<hypervisor>)".
  std::string type_label() const;
  // "<cpus> vCPU / <ram> GiB / <disk> GB" with the reals in the general form.
  std::string spec_summary() const;
  // True when os_name mentions Windows in any letter case.
  bool is_windows() const;
  // True when its run record names anything a run made or may have made in
  // the account: MGN ids, an import task, the AMI an import made (a rebuild's
  // AMI is the image it starts from), instances, an image upload, a creating
  // request's token, or a history of state changes. Such a record is the only
  // link to what is billed, so nothing may replace it silently.
  bool has_run_resources() const;

  // Records a state change: state, detail (the state's value when empty),
  // progress when given, a history entry, and the start or finish time when the
  // state is the first of its kind.
  void record(ServerState new_state, const std::string& detail = {}, std::optional<double> new_progress = {});

  // Every field in field order, then the unknown keys kept from the map read.
  Json to_dict() const;
  // The text dump_json(to_dict()) gives, appended to `out` as if `depth` levels
  // deep in a document. The history, most of a record, is written from the
  // record instead of being copied into a map first (the run journal writes
  // records many times a second).
  void append_text(std::string& out, std::size_t depth) const;
  // Lenient reading; unknown keys are kept, the derived "uid", "total_disk_gb",
  // "type_label" and "spec_summary" dropped. Throws std::invalid_argument when
  // "hostname" is missing.
  static SourceServer from_dict(const Json& map);
  // The same, also naming each field whose value could not be read (an
  // unknown method or state text, "four" CPUs, a disk that is no map).
  static SourceServer from_dict(const Json& map, std::vector<ReplacedValue>& replaced);

  bool operator==(const SourceServer&) const = default;

 private:
  // to_dict with this value under "history".
  Json to_dict_with_history(Json history_value) const;
};

// True for a server a run left unfinished: one stopped by the operator
// (Cancelled), or one in the middle of its steps, as a killed run leaves it.
// Failed, migrated, never-run and held servers are not.
bool is_interrupted(const SourceServer& server);

// The state an interrupted server resumes at: its state, or for a cancelled
// one the last state its current attempt reached before the cancellation.
ServerState resume_state(const SourceServer& server);

}  // namespace varnmoor
