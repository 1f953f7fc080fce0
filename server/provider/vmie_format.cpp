/*
 * Takes the server's own setting over the file name and upper-cases ASCII letters only, so
 * "disk.vhdx" gives "VHDX" under any locale.
 */
#include "provider/vmie_format.h"

#include <algorithm>
#include <filesystem>

namespace varnmoor {

std::string vmie_disk_format(const SourceServer& server, const std::string& file_name) {
  std::string format = server.image_format;
  if (format.empty()) {
    format = std::filesystem::path(file_name).extension().string();
    if (!format.empty()) format.erase(0, 1);  // the leading dot
  }
  std::transform(format.begin(), format.end(), format.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
  // A file name ending in a bare dot also arrives here empty.
  return format.empty() ? "OVA" : format;
}

}  // namespace varnmoor
