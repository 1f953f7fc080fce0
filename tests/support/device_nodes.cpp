/*
 * Makes a private device node for a test to write to, or falls back to the path of the same name
 * under /dev.
 */
#include "support/device_nodes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

namespace varnmoor::testing {

std::filesystem::path memory_device(const std::filesystem::path& folder, unsigned minor) {
  const std::string name = minor == 3 ? "null" : minor == 7 ? "full" : "mem-" + std::to_string(minor);
  const std::filesystem::path node = folder / name;
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) {
    // mknod can succeed where the mount forbids devices, so opening the node is the real proof.
    if (const int fd = ::open(node.c_str(), O_WRONLY | O_CLOEXEC); fd >= 0) {
      ::close(fd);
      return node;
    }
    std::filesystem::remove(node);  // a file system mounted without devices
  }
  return "/dev/" + name;
}

}  // namespace varnmoor::testing
