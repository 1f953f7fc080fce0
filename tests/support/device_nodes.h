// Device nodes a test may write to without risk to the system's own.
#pragma once

#include <filesystem>

namespace varnmoor::testing {

// A node of the memory device `minor` (3 null, 7 full) made in `folder` where
// the system lets the test make one (as root), so a fault that replaces what
// it writes to never replaces /dev/null or /dev/full; else the system's node,
// which only root could replace.
std::filesystem::path memory_device(const std::filesystem::path& folder, unsigned minor);

}  // namespace varnmoor::testing
