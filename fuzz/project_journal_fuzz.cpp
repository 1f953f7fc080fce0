// Fuzzes the reading of a run journal ("<project>.journal") with hostile text,
// as every load of a project reads it. Besides the sanitizers' checks:
//   - nothing but JournalTooNew (a newer format) escapes the reader;
//   - every line is either a record or a note saying why it was skipped;
//   - each record read, written again as a journal line, reads back as itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "models/project_journal.h"

namespace {

using varnmoor::fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = varnmoor::fuzz::as_text(data, size);
  varnmoor::JournalContents contents;
  try {
    contents = varnmoor::read_journal(text, "fleet.json.journal");
  } catch (const varnmoor::JournalTooNew&) {
    return 0;
  }
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if ((end == std::string_view::npos ? text.size() : end) > at) ++lines;
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  require(contents.records.size() + contents.skipped.size() == lines, "every line is read or skipped with a note");
  for (const auto& record : contents.records) {
    const std::string line = varnmoor::journal_line(record.server, record.project_updated);
    const varnmoor::JournalContents again = varnmoor::read_journal(line, "fleet.json.journal");
    require(again.skipped.empty() && again.records.size() == 1, "a written line reads back");
    require(again.records[0].server.to_dict() == record.server.to_dict(), "a record reads back as itself");
    require(again.records[0].project_updated == record.project_updated, "its stamp reads back");
  }
  return 0;
}
