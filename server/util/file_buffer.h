// A whole file read into memory that is neither zero-filled first nor touched
// before it has been advised for huge pages: for reading a file of tens of
// megabytes once, where read_file's std::string costs an extra pass over the
// memory and one page fault per 4 KiB.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace varnmoor {

class FileBuffer {
 public:
  // Reads the non-empty regular file at `path` whole. Absent when it is not
  // one, cannot be opened or read, or changes size while being read: read_file
  // then does the reading (and gives the reason of a failure).
  static std::optional<FileBuffer> read(const std::filesystem::path& path);

  std::string_view view() const { return {data_.get(), size_}; }

 private:
  FileBuffer(std::unique_ptr<char[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

}  // namespace varnmoor
