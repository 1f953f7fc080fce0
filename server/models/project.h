// The project file: an inventory and its target, saved as JSON.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "models/records.h"
#include "models/source_server.h"
#include "util/clock.h"

namespace varnmoor {

struct MigrationProject {
  std::string name = "onprem-to-aws";
  std::vector<SourceServer> servers;
  TargetConfig target;
  std::string mode = "simulated";
  double updated = now_epoch();  // time of the last save; creation until then

  // Keys "name", "mode", "updated", "target", "servers", in this order.
  Json to_dict() const;
  // Lenient; throws std::invalid_argument when a server entry has no "hostname".
  static MigrationProject from_dict(const Json& map);

  // The file's exact text: the house JSON form of to_dict().
  std::string to_text() const;

  // Stamps `updated` with the current time and replaces the file at `path`
  // whole (temporary file, then rename). Throws std::runtime_error.
  void save(const std::filesystem::path& path);
  // Reads the whole file; throws std::runtime_error naming the problem when it
  // cannot be read, is not JSON (a byte-order mark counts as not JSON), is not a
  // JSON object, or holds a server without "hostname". Nothing is partly loaded.
  static MigrationProject load(const std::filesystem::path& path);

  bool operator==(const MigrationProject&) const = default;
};

// Prefix, "-", and the first twelve hex digits of a fresh random UUID.
std::string new_id(const std::string& prefix);

}  // namespace varnmoor
