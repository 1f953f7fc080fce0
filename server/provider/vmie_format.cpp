/*
 * Takes the server's own image_format first and reads the file name only when that is empty, so
 * "disk.vmdk" gives "VMDK".
 */
#include "provider/vmie_format.h"

#include <filesystem>

#include "util/text.h"

namespace varnmoor {

std::string vmie_disk_format(const SourceServer& server, const std::string& file_name) {
  std::string format = server.image_format;
  if (format.empty()) {
    format = std::filesystem::path(file_name).extension().string();
    if (!format.empty()) format.erase(0, 1);  // the leading dot
  }
  return format.empty() ? "OVA" : ascii_upper(format);
}

}  // namespace varnmoor
