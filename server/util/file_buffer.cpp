/*
 * Reads a regular file in one go into a buffer of the size fstat reported, and gives nothing when
 * the content does not match that size.
 */
#include "util/file_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/descriptor.h"
#include "util/huge_pages.h"

namespace varnmoor {

std::optional<FileBuffer> FileBuffer::read(const std::filesystem::path& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
    return std::nullopt;
  }
  const auto size = std::size_t(status.st_size);
  auto data = std::make_unique_for_overwrite<char[]>(size);
  advise_huge_pages(data.get(), size);
  char probe = 0;  // one byte past the size seen: the file must end there
  // A short first read means the file shrank, and a byte in the probe means it grew; a read error
  // gives -1 and fails the same tests.
  if (read_fully(file.get(), data.get(), size) != long(size) || read_fully(file.get(), &probe, 1) != 0) {
    return std::nullopt;
  }
  return FileBuffer(std::move(data), size);
}

}  // namespace varnmoor
