// Fuzzes the loading of a project file with hostile text, as `load` reads it:
// parse_json, then from_dict (with and without notes on replaced values),
// then what the commands do with a loaded project: save it again and export
// its inventory. Besides the sanitizers' checks:
//   - nothing but std::runtime_error (not JSON) and std::invalid_argument
//     (not a project) escapes a load;
//   - reading with notes gives the same project as reading without;
//   - the saved text loads again as the same project, and saves unchanged.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "inventory/inventory_csv.h"
#include "models/project.h"
#include "util/json.h"

namespace {

using varnmoor::MigrationProject;
using varnmoor::fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MigrationProject project;
  MigrationProject noted;
  std::vector<std::string> notes;
  try {
    const varnmoor::Json map = varnmoor::parse_json(varnmoor::fuzz::as_text(data, size));
    project = MigrationProject::from_dict(map);
    noted = MigrationProject::from_dict(map, &notes);
  } catch (const std::invalid_argument&) {
    return 0;  // not a project, or a server without host name
  } catch (const std::runtime_error&) {
    return 0;  // not JSON
  }
  noted.updated = project.updated;  // "now" when the file has none
  require(noted == project, "notes do not change what is read");

  const std::string saved = project.to_text();
  const MigrationProject reloaded = MigrationProject::from_dict(varnmoor::parse_json(saved));
  require(reloaded == project, "a saved project loads as itself");
  require(reloaded.to_text() == saved, "a loaded project saves unchanged");
  (void)varnmoor::inventory::to_csv_text(project.servers);
  return 0;
}
