// The servers of an RVTools export of vCenter: one per VM of its vInfo sheet,
// with disks from vDisk, their used space from vPartition and an address from
// vNetwork where vInfo has none. The sheets come from a workbook or from its
// CSV sheets (rvtools_sheets.h).
//
// Problems are warnings naming the sheet and row ("vInfo row 7: ..."), never
// errors. No state; safe from any thread.
#pragma once

#include <vector>

#include "inventory/inventory_csv.h"
#include "inventory/sheet_table.h"

namespace varnmoor::inventory {

// Imports the sheets named vInfo, vDisk, vPartition and vNetwork (any case);
// other sheets are ignored, and several sheets of one kind (exports of several
// vCenters) are read in turn. Rows of the other sheets are joined to a VM by
// "VM UUID", else "VM ID", else the VM name, each with "VI SDK Server". The
// result's servers are in vInfo order, and its columns are the vInfo header's
// names the import reads. Throws std::runtime_error when there is no vInfo
// sheet with a "VM" column: nothing can be imported then.
ImportResult import_rvtools(const std::vector<SheetTable>& sheets);

}  // namespace varnmoor::inventory
