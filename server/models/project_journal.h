// The run journal beside a project file: "<project>.journal".
//
// While a run goes, its writer appends each changed server record here instead
// of rewriting the whole project, and rewrites the project from time to time
// (compaction), removing the journal once the rewrite is on disk. Every load of
// the project applies a journal it finds.
//
// One JSON object per line, later lines winning:
//   {"journal":1,"project_updated":U,"uid":"host|ip","sha256":"<hex>","server":{...}}
// "journal" is the format's version; "project_updated" the "updated" stamp of
// the project file the line extends (a line whose stamp is not the file's was
// written before the file was last rewritten whole, and is in it already);
// "server" the whole record as the project file holds it (SourceServer::to_dict),
// always the line's last key; "sha256" the SHA-256, in lower-case hex, of the
// bytes of the "server" value exactly as they stand in the line (from the brace
// after "server": to the line's last brace, excluded).
//
// The file is outside input: lines are bounded, and a line that is torn (the
// last, written when a run was killed), not JSON or fails its checksum is
// skipped with a note. A line of a newer format is refused.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "models/source_server.h"

namespace varnmoor {

struct MigrationProject;

inline constexpr int PROJECT_JOURNAL_FORMAT = 1;
// Longest line read; a record is a few kB, its history included.
inline constexpr std::size_t MAX_JOURNAL_LINE_BYTES = std::size_t{16} << 20;

// Thrown when a journal was written by a newer version of the program; the
// message names the file and says what to do. Nothing is loaded or changed.
class JournalTooNew : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<project>.journal", beside the file as named.
std::filesystem::path journal_path_of(const std::filesystem::path& project);

// One line of the journal, newline included, for `server` extending a project
// file stamped `project_updated`.
std::string journal_line(const SourceServer& server, double project_updated);

struct JournalRecord {
  double project_updated = 0.0;
  SourceServer server;
};

// What a journal's text holds: its records in order, and a note for each line
// skipped. Throws JournalTooNew naming `shown_name`.
struct JournalContents {
  std::vector<JournalRecord> records;
  std::vector<std::string> skipped;
};
JournalContents read_journal(std::string_view text, const std::string& shown_name);

// Applies the journal beside `project_path`, when there is one, to `project`
// (read from that file): each record replaces the server of its uid, and a
// record of a server the file does not hold yet is added (its run recorded it;
// leaving it out would lose the ids it holds). Appends to `notes`, when given,
// one line saying what was applied and one per line skipped. Throws
// JournalTooNew, and std::runtime_error when the journal exists but cannot be read.
void apply_project_journal(MigrationProject& project, const std::filesystem::path& project_path,
                           std::vector<std::string>* notes);

}  // namespace varnmoor
