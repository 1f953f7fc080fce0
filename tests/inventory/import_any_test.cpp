/*
 * Checks that import input is sorted into a workbook, a set of RVTools sheets or a plain inventory
 * by the bytes of the files. Small files with misleading names are written to a temporary folder,
 * their paths are classified, and one result is then imported for real. A list of several files
 * that do not belong together must be refused with an exception.
 */
#include "inventory/import_any.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "util/file_io.h"

namespace varnmoor::inventory {
namespace {

namespace fs = std::filesystem;

// The reader is chosen by what a file holds, never by its name.
TEST(ImportInputOf, TheReaderIsChosenByContent) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and is
  // read only after the call.
  char folder_template[] = "/tmp/varnmoor-import-any-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const fs::path folder = folder_template;
  const auto write = [&folder](const std::string& name, std::string_view text) {
    write_file_atomic(folder / name, text);
    return (folder / name).string();
  };
  // The first four bytes are the zip signature that xlsx files start with.
  const std::string workbook_named_csv = write("export.csv", std::string_view("PK\x03\x04rest", 8));
  const std::string vinfo = write("vcenter.csv", "VM,Powerstate,CPUs,Memory\nweb,poweredOn,2,2048\n");
  const std::string disks = write("disks.csv", "VM,Disk,Capacity MiB\nweb,Hard disk 1,3072\n");
  const std::string inventory = write("fleet.xlsx", "hostname,ip_address,cpus,ram_gb\nweb,10.0.0.1,2,4\n");
  const struct {
    std::vector<std::string> paths;
    ImportKind kind;
    std::size_t files;
  } cases[] = {
      {{workbook_named_csv}, ImportKind::WORKBOOK, 1},
      {{vinfo, disks}, ImportKind::RVTOOLS_CSV_SHEETS, 2},
      {{inventory}, ImportKind::INVENTORY_CSV, 1},
      {{(folder / "missing.csv").string()}, ImportKind::INVENTORY_CSV, 1},  // import_csv says it is missing
  };
  for (const auto& c : cases) {
    const ImportInput input = import_input_of(c.paths);
    EXPECT_EQ(input.kind, c.kind) << c.paths.front();
    EXPECT_EQ(input.files.size(), c.files) << c.paths.front();
  }
  EXPECT_EQ(import_input({.kind = ImportKind::INVENTORY_CSV, .files = {inventory}}).servers.size(), 1u);
  try {
    // The same disks file was accepted beside the vInfo sheet above; beside an inventory it is the
    // path the exception reports.
    import_input_of({inventory, disks});
    ADD_FAILURE() << "several files without a vInfo sheet were taken";
  } catch (const SeveralInventoryFiles& several) {
    EXPECT_EQ(several.second(), disks);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace varnmoor::inventory
