// The disk-image format a VM import is told, shared by the live backend, which
// sends it, and the readiness check, which warns about formats AWS refuses.
#pragma once

#include <string>

#include "models/source_server.h"

namespace varnmoor {

// The server's image_format, else the extension of `file_name` without its
// dot, upper-cased; "OVA" when neither gives one.
std::string vmie_disk_format(const SourceServer& server, const std::string& file_name);

}  // namespace varnmoor
