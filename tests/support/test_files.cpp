/*
 * Provides a randomly named temporary folder, repeatable pseudo-random files to put in it, and a
 * file hash taken through RequestBody.
 */
#include "support/test_files.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "stdlib_aws/request_body.h"

namespace varnmoor::testing {

TempFolder::TempFolder() {
  std::random_device seed;
  path_ = std::filesystem::temp_directory_path() / ("varnmoor-transport-" + std::to_string(seed()));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  // The error_code overload reports a failed removal here instead of throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path write_pattern_file(const std::filesystem::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  // Seeded from the size alone, so the same size gives the same bytes; the state carries on across
  // blocks, so they differ.
  std::uint64_t state = 0x9E3779B97F4A7C15ull ^ size;
  for (std::uint64_t written = 0; written < size;) {
    for (std::uint64_t& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    // Cuts the last block: 1 MiB plus 5 bytes is written as 1048576, then 5.
    const std::uint64_t n = std::min<std::uint64_t>(size - written, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

std::string file_sha256(const std::filesystem::path& path) {
  return RequestBody::from_file(path, 0, std::filesystem::file_size(path)).sha256_hex();
}

}  // namespace varnmoor::testing
