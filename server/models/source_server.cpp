/*
 * Turns a server's record into JSON and back, records its state changes and works out where a
 * stopped run resumes. The plan sits in the server's own fields, while what runs produce sits in
 * the run record, which is read through run and changed through run.edit(); the JSON form merges
 * both into one flat map. from_dict fills the fields leniently and keeps unknown keys, and its
 * second form compares the input with the record written back to report what was replaced. record
 * appends each state to the history, and resume_state later searches that history backwards, so
 * the two must agree on the "state" key and its texts.
 */
#include "models/source_server.h"

#include <stdexcept>

#include "models/json_read.h"
#include "models/run_attempt.h"
#include "util/clock.h"
#include "util/number_format.h"
#include "util/text.h"

namespace varnmoor {

using namespace json_read;

// The sum is rounded once, at the end, to one decimal: disks of 100.26 and 50.1 GB give 150.4.
// Rounding each disk first could let the errors add up.
double SourceServer::total_disk_gb() const {
  double total = 0.0;
  for (const auto& disk : disks) total += disk.size_gb;
  return disks.empty() ? 0.0 : round_half_even(total, 1);
}

std::string SourceServer::type_label() const {
  if (server_type == ServerType::PHYSICAL) return "Physical";
  return "Virtual (" + hypervisor + ")";
}

std::string SourceServer::spec_summary() const {
  return std::to_string(cpus) + " vCPU / " + format_general(ram_gb) + " GiB / " + format_general(total_disk_gb()) +
         " GB";
}

bool SourceServer::is_windows() const {
  return ascii_lower(os_name).find("windows") != std::string::npos;
}

// An AMI counts only under VMIE, the same rule current_outputs applies, because under another
// method it is part of the plan. A history counts by itself: after start_new_attempt has cleared
// the fields, the earlier ids are found only in its marks.
bool SourceServer::has_run_resources() const {
  const RunRecord& ran = *run;
  const bool imported_ami = method == MigrationMethod::VMIE && !ran.ami_id.empty();
  const bool has_history = ran.history.is_array() && !ran.history.empty();
  return !ran.mgn_source_server_id.empty() || !ran.mgn_job_ids.empty() || !ran.import_task_id.empty() ||
         imported_ami || !ran.target_instance_ids.empty() || ran.image_upload.has_value() ||
         !ran.client_tokens.empty() || has_history;
}

// Sets the state and logs it in one step, so that the history stays in line with the record.
// Without new_progress the earlier progress is kept and logged again.
void SourceServer::record(ServerState new_state, const std::string& detail, std::optional<double> new_progress) {
  const double now = now_epoch();
  RunRecord& ran = run.edit();
  state = new_state;
  // Only the status line falls back to the state's name; the history entry keeps the detail as
  // given, even when empty.
  ran.status_detail = detail.empty() ? to_string(new_state) : detail;
  if (new_progress) progress = *new_progress;
  ran.history.push_back(Json{{"ts", now}, {"state", to_string(new_state)}, {"detail", detail}, {"progress", progress}});
  // Either state may be the first to start the clock, depending on the path a server takes. A time
  // already set is kept, so later entries into these states do not move the start.
  if ((new_state == ServerState::AGENT_INSTALLING || new_state == ServerState::REPLICATING) && !ran.started_at) {
    ran.started_at = now;
  }
  if (is_terminal(new_state) && !ran.finished_at) ran.finished_at = now;
}

namespace {

// An unset time is written as null rather than left out, which keeps the key in the map and lets
// server_keys learn that an optional real belongs there.
Json optional_real(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

// Builds the table of known keys once, on first use, from a default server's to_dict. Keys which
// that map omits must be added by hand with a value of the right JSON type. If one were forgotten,
// unknown_keys would keep its old value, and to_dict would write that over the current one.
const RecordKeys& server_keys() {
  static const RecordKeys keys = [] {
    Json defaults = SourceServer{}.to_dict();
    defaults["client_tokens"] = Json::object();  // written only when there are some
    defaults["image_upload"] = Json::object();   // written only when set
    defaults["image_key"] = "";                  // written only when set
    defaults["held_after"] = "";                 // written only when set
    defaults["login_user"] = "";                 // written only when set
    defaults["target_subnet_id"] = "";                           // written only when set
    defaults["target_security_group_ids"] = Json::array();       // written only when set
    defaults["check_ports"] = Json::array();     // written only when set
    defaults["launch_checks"] = Json::array();   // written only when set
    return RecordKeys(defaults, {"uid", "total_disk_gb", "type_label", "spec_summary"});
  }();
  return keys;
}

// A text that is neither a member's value nor, upper-cased, its name reads as
// the default whatever default is given; one that names a member does not.
template <typename E>
bool names_a_member(const Json& value) {
  // Reads the value twice with two different defaults. A text such as "REPLATFORM" falls back to a
  // different member each time, so the results differ; a member's name gives the same result
  // twice. This needs an enum with at least two distinct members.
  const auto entries = enum_entries<E>();
  return coerce(value, entries[0].member) == coerce(value, entries[1].member);
}

// Covers what the type check lets through: a text where text belongs, but one that names no
// member. Absent and null values count as not given and are not reported.
template <typename E>
void check_member(const Json& map, const char* key, const Json& read, std::vector<ReplacedValue>& replaced) {
  const auto found = map.find(key);
  // A map or list there is already named by the check of types.
  if (found != map.end() && !found->is_null() && !found->is_structured() && !names_a_member<E>(*found)) {
    replaced.push_back({key, *found, read[key]});
  }
}

// The ports of "check_ports" that are TCP port numbers; anything else is dropped.
std::vector<int> read_check_ports(const Json& map) {
  std::vector<int> ports;
  const auto found = map.find("check_ports");
  if (found == map.end() || !found->is_array()) return ports;
  for (const Json& port : *found) {
    // The range is tested on the wide type before narrowing to int, so a huge number cannot wrap
    // into a valid port. From 443, 0, 70000 and "22" only 443 is kept.
    if (port.is_number_integer() && port.get<long long>() >= 1 && port.get<long long>() <= 65535) {
      ports.push_back(static_cast<int>(port.get<long long>()));
    }
  }
  return ports;
}

// Only a JSON number is taken; a number written as text gives no value, as null does.
std::optional<double> read_optional_real(const Json& map, const char* key) {
  const auto found = map.find(key);
  if (found == map.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

}  // namespace

// A history that is still null is written as an empty list, so the file shows a list in either
// case.
Json SourceServer::to_dict() const {
  return to_dict_with_history(run->history.is_null() ? Json::array() : run->history);
}

// Writes the same text as to_dict would, but without copying the history into a temporary map: the
// record is written with a null history, and the entries' own text is then put in its place.
void SourceServer::append_text(std::string& out, std::size_t depth) const {
  const std::size_t start = out.size();
  append_json(out, to_dict_with_history(nullptr), 2, depth);
  // The record's one top-level "history" key, told apart from any deeper one by its indent.
  const std::string placeholder = "\n" + std::string((depth + 1) * 2, ' ') + "\"history\": null";
  // The search begins where this server's text begins, because out may already hold other servers.
  // At depth 1 the key is looked for after a line break and four spaces.
  const std::size_t at = out.find(placeholder, start);
  if (at == std::string::npos) throw std::logic_error("a server's text lacks its history");
  const Json& history = run->history;
  std::string entries = history.is_null() ? "[]" : "";
  // One level deeper than the record, so that the entries' lines are indented as if written in
  // place.
  if (!history.is_null()) append_json(entries, history, 2, depth + 1);
  // The placeholder ends in the four characters of null, and only those are replaced; the key and
  // its indent stay.
  out.replace(at + placeholder.size() - 4, 4, entries);
}

// The one place that fixes the order of keys in a server's map. The history is passed in by the
// caller, which lets append_text leave it out. A key added to the conditional ones below also has
// to be added in server_keys.
Json SourceServer::to_dict_with_history(Json history_value) const {
  Json disk_maps = Json::array();
  for (const auto& disk : disks) disk_maps.push_back(disk.to_dict());
  const RunRecord& ran = *run;
  // "history" is listed with null to hold its place after "finished_at"; its value is assigned
  // afterwards.
  Json map = map_of_distinct_keys({{"hostname", hostname},
                                   {"ip_address", ip_address},
                                   {"server_type", to_string(server_type)},
                                   {"hypervisor", hypervisor},
                                   {"os_name", os_name},
                                   {"os_version", os_version},
                                   {"architecture", architecture},
                                   {"cpus", cpus},
                                   {"ram_gb", ram_gb},
                                   {"disks", std::move(disk_maps)},
                                   {"notes", notes},
                                   {"wave", wave},
                                   {"priority", priority},
                                   {"method", to_string(method)},
                                   {"app_name", app_name},
                                   {"environment", environment},
                                   {"ssh_user", ssh_user},
                                   {"ssh_port", ssh_port},
                                   {"discovered", discovered},
                                   {"state", to_string(state)},
                                   {"status_detail", ran.status_detail},
                                   {"mgn_source_server_id", ran.mgn_source_server_id},
                                   {"mgn_job_ids", ran.mgn_job_ids},
                                   {"import_task_id", ran.import_task_id},
                                   {"ami_id", ran.ami_id},
                                   {"target_instance_ids", ran.target_instance_ids},
                                   {"target_instance_type", target_instance_type},
                                   {"target_private_ip", ran.target_private_ip},
                                   {"target_public_ip", ran.target_public_ip},
                                   {"image_path", image_path},
                                   {"image_format", image_format},
                                   {"progress", progress},
                                   {"last_error", ran.last_error},
                                   {"started_at", optional_real(ran.started_at)},
                                   {"finished_at", optional_real(ran.finished_at)},
                                   {"history", nullptr}});
  map["history"] = std::move(history_value);  // moved in, not copied
  if (!ran.client_tokens.empty()) map["client_tokens"] = ran.client_tokens;
  if (ran.image_upload) map["image_upload"] = ran.image_upload->to_dict();
  if (!ran.image_key.empty()) map["image_key"] = ran.image_key;
  if (ran.held_after) map["held_after"] = to_string(*ran.held_after);
  if (!login_user.empty()) map["login_user"] = login_user;
  if (!target_subnet_id.empty()) map["target_subnet_id"] = target_subnet_id;
  if (!target_security_group_ids.empty()) map["target_security_group_ids"] = target_security_group_ids;
  if (!check_ports.empty()) map["check_ports"] = check_ports;
  if (!ran.launch_checks.empty()) map["launch_checks"] = ran.launch_checks;
  // This comes last so that kept keys follow the known ones. They cannot replace a field written
  // above, since from_dict collects only keys that server_keys does not list.
  append_unknown_keys(map, unknown_keys);
  return map;
}

// Throws only for an entry that is no object or has a missing or null hostname, since such an
// entry names no server. Other fields fall back to the defaults of a new SourceServer, so an old
// or sparse map still loads.
SourceServer SourceServer::from_dict(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("a server entry must be a JSON object");
  const auto host = map.find("hostname");
  if (host == map.end() || host->is_null()) {
    throw std::invalid_argument("a server entry has no \"hostname\"");
  }
  SourceServer s;
  s.hostname = text(map, "hostname");
  s.ip_address = text(map, "ip_address");
  if (auto it = map.find("server_type"); it != map.end()) s.server_type = coerce(*it, ServerType::VIRTUAL);
  s.hypervisor = text(map, "hypervisor", s.hypervisor);
  s.os_name = text(map, "os_name");
  s.os_version = text(map, "os_version");
  s.architecture = text(map, "architecture", s.architecture);
  s.cpus = whole(map, "cpus", s.cpus);
  s.ram_gb = real(map, "ram_gb", s.ram_gb);
  if (auto it = map.find("disks"); it != map.end() && it->is_array()) {
    for (const auto& disk : *it) s.disks.push_back(DiskSpec::from_dict(disk));
  }
  s.notes = text(map, "notes");
  s.wave = whole(map, "wave", s.wave);
  s.priority = whole(map, "priority", s.priority);
  if (auto it = map.find("method"); it != map.end()) s.method = coerce(*it, MigrationMethod::MGN);
  s.app_name = text(map, "app_name");
  s.environment = text(map, "environment");
  s.ssh_user = text(map, "ssh_user");
  s.ssh_port = whole(map, "ssh_port", s.ssh_port);
  s.login_user = text(map, "login_user");
  s.discovered = flag(map, "discovered", s.discovered);
  if (auto it = map.find("state"); it != map.end()) s.state = coerce(*it, ServerState::DISCOVERED);
  // Run fields are gathered in a local record first, so that s.run is edited only if one of them
  // differs from a new record.
  RunRecord ran;
  ran.status_detail = text(map, "status_detail");
  ran.mgn_source_server_id = text(map, "mgn_source_server_id");
  ran.mgn_job_ids = text_list(map, "mgn_job_ids");
  ran.import_task_id = text(map, "import_task_id");
  ran.ami_id = text(map, "ami_id");
  ran.target_instance_ids = text_list(map, "target_instance_ids");
  s.target_instance_type = text(map, "target_instance_type");
  s.target_subnet_id = text(map, "target_subnet_id");
  s.target_security_group_ids = text_list(map, "target_security_group_ids");
  ran.target_private_ip = text(map, "target_private_ip");
  ran.target_public_ip = text(map, "target_public_ip");
  s.image_path = text(map, "image_path");
  s.image_format = text(map, "image_format");
  s.progress = real(map, "progress", s.progress);
  ran.last_error = text(map, "last_error");
  ran.started_at = read_optional_real(map, "started_at");
  ran.finished_at = read_optional_real(map, "finished_at");
  // An empty list stays null, as in a new record, so that the two compare equal.
  if (auto it = map.find("history"); it != map.end() && it->is_array() && !it->empty()) ran.history = *it;
  if (auto it = map.find("client_tokens"); it != map.end() && it->is_object()) {
    for (const auto& [purpose, token] : it->items()) {
      if (token.is_string()) ran.client_tokens[purpose] = token.get<std::string>();
    }
  }
  if (auto it = map.find("image_upload"); it != map.end()) ran.image_upload = ImageUpload::from_dict(*it);
  ran.image_key = text(map, "image_key");
  // The name is checked before coerce, because the fallback would otherwise turn an unreadable
  // text into a hold after REPLICATION. Such a text leaves the server not held.
  if (auto it = map.find("held_after"); it != map.end() && !it->is_structured() && names_a_member<Phase>(*it)) {
    ran.held_after = coerce(*it, Phase::REPLICATION);
  }
  s.check_ports = read_check_ports(map);
  ran.launch_checks = text_list(map, "launch_checks");
  // A record no run has touched stays empty, as a new one is.
  if (ran != RunRecord{}) s.run.edit() = std::move(ran);
  s.unknown_keys = server_keys().unknown_keys(map);
  return s;
}

// Reads the server as the plain form does, then compares. The result's to_dict supplies the "now"
// values, so what is reported is what was really read.
SourceServer SourceServer::from_dict(const Json& map, std::vector<ReplacedValue>& replaced) {
  SourceServer server = from_dict(map);
  const Json read = server.to_dict();
  for (auto& value : server_keys().replaced(map, read)) replaced.push_back(std::move(value));
  // These three fields hold text, so the type check above accepts any text in them; whether it
  // names a member is tested here.
  check_member<ServerType>(map, "server_type", read, replaced);
  check_member<MigrationMethod>(map, "method", read, replaced);
  check_member<ServerState>(map, "state", read, replaced);
  // Handled apart from check_member because to_dict omits this key when nothing is held, and
  // check_member would look up its value there.
  if (auto held = map.find("held_after"); held != map.end() && !held->is_null() && !server.run->held_after) {
    replaced.push_back({"held_after", *held, nullptr});  // read as not held
  }
  if (auto disks = map.find("disks"); disks != map.end() && disks->is_array()) {
    for (std::size_t i = 0; i < disks->size(); ++i) {
      std::vector<ReplacedValue> in_disk;
      // The disks were already read by the call above; this second reading serves only to collect
      // the replaced fields, and its DiskSpec is discarded.
      DiskSpec::from_dict((*disks)[i], in_disk);
      for (auto& value : in_disk) {
        // Puts the disk's position before the field, giving "disks[2].size_gb"; an empty field
        // name stands for the whole entry and gives "disks[2]".
        value.field = "disks[" + std::to_string(i) + "]" + (value.field.empty() ? "" : "." + value.field);
        replaced.push_back(std::move(value));
      }
    }
  }
  return server;
}

// A hold is tested first, so a server that stopped at a planned hold is not taken for an
// interrupted one, whatever its state.
bool is_interrupted(const SourceServer& server) {
  if (server.run->held_after) return false;
  switch (server.state) {
    case ServerState::CANCELLED: return true;
    case ServerState::COMPLETED:
    case ServerState::FAILED:
    case ServerState::TEST_FAILED:  // its test instance failed a check: a later run tests it again
    case ServerState::DISCOVERED:
    case ServerState::PLANNED: return false;
    default: return true;  // VALIDATED too: only a run sets it, as its first step
  }
}

// A state other than CANCELLED is itself the place to resume. CANCELLED hides how far the server
// got, so the history is searched for the latest state that is not terminal. If the current
// attempt logged VALIDATED, REPLICATING and then CANCELLED, the answer is REPLICATING. With
// nothing usable it is VALIDATED.
ServerState resume_state(const SourceServer& server) {
  if (server.state != ServerState::CANCELLED) return server.state;
  const Json& entries = server.run->history;
  if (!entries.is_array()) return ServerState::VALIDATED;
  // Only the current attempt's states: an earlier attempt's progress is not this one's.
  const std::size_t first = current_attempt_start(entries);
  // n stays one above the index, so the unsigned count can stop at first, even when that is 0,
  // without wrapping below zero.
  for (std::size_t n = entries.size(); n > first; --n) {
    const Json& entry = entries[n - 1];
    if (!entry.is_object()) continue;
    const auto state = entry.find("state");
    if (state == entry.end() || !state->is_string()) continue;
    // A text that names no state is read as CANCELLED, so it is treated like the entry a
    // cancellation leaves and not as progress.
    const ServerState reached = coerce(*state, ServerState::CANCELLED);
    if (!is_terminal(reached)) return reached;
  }
  return ServerState::VALIDATED;
}

}  // namespace varnmoor
