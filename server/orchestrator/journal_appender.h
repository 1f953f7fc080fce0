// The run journal's file ("<project>.journal", see models/project_journal.h)
// as its one writer sees it: lines appended and synced, and the file removed
// once a compaction has put its records into the project file.
//
// The writer thread of RunJournal only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace varnmoor {

class JournalAppender {
 public:
  explicit JournalAppender(std::filesystem::path path) : path_(std::move(path)) {}
  ~JournalAppender();

  JournalAppender(const JournalAppender&) = delete;
  JournalAppender& operator=(const JournalAppender&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Appends `lines` and syncs them (and, when the file is new, the folder that
  // names it) before returning. The first append after open or remove starts
  // the file afresh, with the permission bits `mode`. Throws
  // std::runtime_error naming the file; a failed append may leave a torn line,
  // so the next write must be a compaction, not an append.
  void append(std::string_view lines, unsigned mode);

  // Removes the file when it is there, and syncs the folder. Throws
  // std::runtime_error naming the file.
  void remove();

  // Bytes appended since the file was started.
  std::uint64_t size() const { return size_; }

 private:
  void close_file();

  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace varnmoor
