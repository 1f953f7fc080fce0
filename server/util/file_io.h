// Whole-file reading and crash-safe whole-file writing.
//
// A path names what the operator means: a symbolic link is followed (the file
// it points to is written, and the link stays a link); a device, pipe, socket
// or terminal is written straight through; an existing file keeps its
// permission bits and owner; a read-only file is refused rather than replaced;
// a directory is reported as one. Every function throws std::runtime_error
// whose message names the path and the system's reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnmoor {

// Reads the whole file (or whatever a device or pipe gives until its end).
// Throws when it cannot be opened or read, or is a directory.
std::string read_file(const std::filesystem::path& path);

// Writes `content` to what `path` names. A regular file (or a new one) is
// written to a temporary file in the same folder, flushed to disk and renamed
// over it, so a failure never leaves a half-written file and the old file
// stays as it was. The permission bits are `mode` when given (set before any
// byte is written: 0600 for secrets), else those of the file being replaced,
// else the system's default for new files. A device, pipe or terminal is
// written straight through, and its write errors (no space on /dev/full) are
// reported.
void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       std::optional<unsigned> mode = std::nullopt);

// Throws the error write_file_atomic(path, ...) would meet before writing a
// byte: a directory, a read-only file, a missing or unwritable folder. For a
// long task that saves its result at the end, to refuse before it starts.
void check_writable(const std::filesystem::path& path);

// Creates the file `path` holding `content` only when nothing is there: the
// content is written whole to a temporary file first and then linked into
// place, so a reader never sees part of it. True when this call created the
// file; false, with the file left as it was, when it already existed (another
// process won the race).
bool create_file_exclusive(const std::filesystem::path& path, std::string_view content, unsigned mode);

// True when both paths name the same existing regular file, also through
// symbolic or hard links. False when either does not exist or is not a
// regular file (a terminal may well be both input and output).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace varnmoor
