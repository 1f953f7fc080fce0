// Whole-file reading and crash-safe whole-file writing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnmoor {

// Reads the whole file. Throws std::runtime_error naming the path and the
// system's reason when it cannot be opened or read.
std::string read_file(const std::filesystem::path& path);

// Writes `content` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so a failure never leaves a half-written file and the
// old file stays as it was. With `mode` given, the temporary file gets those
// permission bits before any byte is written (0600 for secrets). Throws
// std::runtime_error naming the path and the reason.
void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       std::optional<unsigned> mode = std::nullopt);

}  // namespace varnmoor
