/*
 * Converts a project to and from JSON and to and from its file. One function lays out the
 * top-level map for saving, for the list of known keys and for spotting replaced values, so the
 * three stay in step. Loading parses the text, builds the project, then applies the run journal
 * beside the file, which relies on the stamp read from that file.
 */
#include "models/project.h"

#include <stdexcept>

#include "models/json_read.h"
#include "models/project_journal.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/random.h"

namespace varnmoor {

namespace {

Json top_level_map(const MigrationProject& project, Json server_maps) {
  Json map{{"name", project.name},
           {"mode", project.mode},
           {"updated", project.updated},
           {"target", project.target.to_dict()},
           {"servers", std::move(server_maps)}};
  if (!project.run_id.empty()) map["run_id"] = project.run_id;
  // Appended last, so the known keys keep their fixed order in the file.
  append_unknown_keys(map, project.unknown_keys);
  return map;
}

// Built once, on first use, from a default project: a key added to top_level_map becomes known
// here as well. A key that is written only at times must be added by hand, as run_id is.
const RecordKeys& project_keys() {
  static const RecordKeys keys = [] {
    Json defaults = top_level_map(MigrationProject{}, Json::array());
    defaults["updated"] = nullptr;  // read only as a number; anything else is the time of loading
    defaults["run_id"] = "";        // written only once a run has been
    return RecordKeys(defaults);
  }();
  return keys;
}

// Where a server's notes say they are: its host name, or its place in the list.
std::string server_place(const SourceServer& server, std::size_t index) {
  return server.hostname.empty() ? "server " + std::to_string(index) : "server " + server.hostname;
}

}  // namespace

Json MigrationProject::to_dict() const {
  Json server_maps = Json::array();
  for (const auto& server : servers) server_maps.push_back(server.to_dict());
  return top_level_map(*this, std::move(server_maps));
}

MigrationProject MigrationProject::from_dict(const Json& map, std::vector<std::string>* notes) {
  if (!map.is_object()) throw std::invalid_argument("a project file must hold a JSON object");
  MigrationProject project;
  std::vector<ReplacedValue> replaced;
  project.name = json_read::text(map, "name", project.name);
  project.mode = json_read::text(map, "mode", project.mode);
  project.run_id = json_read::text(map, "run_id");
  const auto updated = map.find("updated");
  // The journal's lines are matched against this stamp by exact equality, so it must be kept as
  // read.
  project.updated = (updated != map.end() && updated->is_number()) ? updated->get<double>() : now_epoch();
  if (auto target = map.find("target"); target != map.end() && target->is_object()) {
    project.target = notes ? TargetConfig::from_dict(*target, replaced) : TargetConfig::from_dict(*target);
    if (notes) {
      for (const auto& value : replaced) notes->push_back(describe_replaced("target", value));
    }
  }
  if (auto servers = map.find("servers"); servers != map.end() && servers->is_array()) {
    project.servers.reserve(servers->size());
    std::size_t index = 0;
    for (const auto& entry : *servers) {
      // Raised before anything can throw, so places in errors and notes count from 1.
      ++index;
      try {
        if (!notes) {
          project.servers.push_back(SourceServer::from_dict(entry));
          continue;
        }
        // The list is reused from the target and from the servers before, whose values must not be
        // reported again under this server.
        replaced.clear();
        // The reference is used only within this pass, before the next emplace_back could move the
        // elements.
        const SourceServer& server = project.servers.emplace_back(SourceServer::from_dict(entry, replaced));
        for (const auto& value : replaced) notes->push_back(describe_replaced(server_place(server, index), value));
      } catch (const std::invalid_argument& error) {
        // Adds the place in the list, since an entry without a host name cannot be named
        // otherwise. The throw leaves from_dict, so the caller gets no half-read project.
        throw std::invalid_argument("server " + std::to_string(index) + ": " + error.what());
      }
    }
  }
  project.unknown_keys = project_keys().unknown_keys(map);
  if (notes) {
    // Servers are left out as an empty array because their replaced values were noted one by one
    // above.
    const Json read = top_level_map(project, Json::array());
    for (const auto& value : project_keys().replaced(map, read)) notes->push_back(describe_replaced("project", value));
  }
  return project;
}

std::string MigrationProject::to_text() const { return dump_json(to_dict()); }

void MigrationProject::save(const std::filesystem::path& path) {
  // Stamped before the text is made, so the file carries the new value. Journal lines written for
  // the earlier stamp then no longer match and are passed over as stale.
  updated = now_epoch();
  write_file_atomic(path, to_text());
}

MigrationProject MigrationProject::load(const std::filesystem::path& path, std::vector<std::string>* notes) {
  return from_file_text(read_file(path), path, notes);
}

MigrationProject MigrationProject::from_file_text(std::string_view text, const std::filesystem::path& path,
                                                  std::vector<std::string>* notes) {
  MigrationProject project;
  try {
    // A parse or field error is rethrown below with the path in front; an error from read_file in
    // load passes without that prefix.
    project = from_dict(parse_json(text), notes);
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot load project " + path.string() + ": " + error.what());
  }
  // Kept outside the try so that JournalTooNew reaches the caller as its own type, not rewrapped
  // as a runtime_error.
  apply_project_journal(project, path, notes);
  return project;
}

std::string new_id(const std::string& prefix) { return prefix + "-" + uuid4_hex().substr(0, 12); }

}  // namespace varnmoor
