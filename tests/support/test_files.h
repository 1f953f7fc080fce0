// Files for upload tests, in a folder removed with the object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace varnmoor::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `size` bytes whose content depends on their offset (so a part sent
// twice or out of order changes the object), and returns the path.
std::filesystem::path write_pattern_file(const std::filesystem::path& path, std::uint64_t size);

// Lower-case hex SHA-256 of a whole file.
std::string file_sha256(const std::filesystem::path& path);

}  // namespace varnmoor::testing
