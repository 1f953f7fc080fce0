// The project file: an inventory and its target, saved as JSON.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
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
  // The latest run's id, from which that run's client tokens are made; empty
  // (and not written) before the first run.
  std::string run_id;
  // Top-level keys of the file read that this version does not know, written
  // back after the known ones; null when none.
  Json unknown_keys;

  // Keys "name", "mode", "updated", "target", "servers", in this order, then
  // the unknown keys kept.
  Json to_dict() const;
  // Lenient; throws std::invalid_argument when a server entry has no "hostname".
  // With `notes`, every known field whose value could not be read and was
  // replaced gets a line there naming where it is (the project, the target or
  // the server's host name), the field, the value found and the value now.
  static MigrationProject from_dict(const Json& map, std::vector<std::string>* notes = nullptr);

  // The file's exact text: the house JSON form of to_dict().
  std::string to_text() const;

  // Stamps `updated` with the current time and replaces the file at `path`
  // whole (temporary file, then rename). Throws std::runtime_error.
  void save(const std::filesystem::path& path);
  // Reads the whole file; throws std::runtime_error naming the problem when it
  // cannot be read, is not JSON (a byte-order mark counts as not JSON), is not a
  // JSON object, or holds a server without "hostname". Nothing is partly loaded.
  // `notes` as for from_dict.
  // A run's journal beside the file ("<path>.journal") is applied, and said in
  // `notes`; a journal of a newer version is refused (see project_journal.h).
  static MigrationProject load(const std::filesystem::path& path, std::vector<std::string>* notes = nullptr);
  // load of the file's bytes already read (`text`), with its journal.
  static MigrationProject from_file_text(std::string_view text, const std::filesystem::path& path,
                                         std::vector<std::string>* notes = nullptr);

  bool operator==(const MigrationProject&) const = default;
};

// Prefix, "-", and the first twelve hex digits of a fresh random UUID.
std::string new_id(const std::string& prefix);

}  // namespace varnmoor
