#include "models/project.h"

#include <stdexcept>

#include "models/json_read.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/random.h"

namespace varnmoor {

Json MigrationProject::to_dict() const {
  Json server_maps = Json::array();
  for (const auto& server : servers) server_maps.push_back(server.to_dict());
  return Json{{"name", name},
              {"mode", mode},
              {"updated", updated},
              {"target", target.to_dict()},
              {"servers", std::move(server_maps)}};
}

MigrationProject MigrationProject::from_dict(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("a project file must hold a JSON object");
  MigrationProject project;
  project.name = json_read::text(map, "name", project.name);
  project.mode = json_read::text(map, "mode", project.mode);
  const auto updated = map.find("updated");
  project.updated = (updated != map.end() && updated->is_number()) ? updated->get<double>() : now_epoch();
  if (auto target = map.find("target"); target != map.end() && target->is_object()) {
    project.target = TargetConfig::from_dict(*target);
  }
  if (auto servers = map.find("servers"); servers != map.end() && servers->is_array()) {
    std::size_t index = 0;
    for (const auto& entry : *servers) {
      ++index;
      try {
        project.servers.push_back(SourceServer::from_dict(entry));
      } catch (const std::invalid_argument& error) {
        throw std::invalid_argument("server " + std::to_string(index) + ": " + error.what());
      }
    }
  }
  return project;
}

std::string MigrationProject::to_text() const { return dump_json(to_dict()); }

void MigrationProject::save(const std::filesystem::path& path) {
  updated = now_epoch();
  write_file_atomic(path, to_text());
}

MigrationProject MigrationProject::load(const std::filesystem::path& path) {
  const std::string text = read_file(path);
  try {
    return from_dict(parse_json(text));
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot load project " + path.string() + ": " + error.what());
  }
}

std::string new_id(const std::string& prefix) { return prefix + "-" + uuid4_hex().substr(0, 12); }

}  // namespace varnmoor
