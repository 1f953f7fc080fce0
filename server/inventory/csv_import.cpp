// Import of an inventory CSV text: records read, repaired where shifted and
// turned into servers; a large text in two pieces at once.
#include <algorithm>
#include <future>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

#include <fmt/format.h>

#include "inventory/chunk_handoff.h"
#include "inventory/csv_reader.h"
#include "inventory/field_rules.h"
#include "inventory/inventory_csv.h"
#include "inventory/row_repair.h"
#include "util/file_buffer.h"
#include "util/file_io.h"
#include "util/huge_pages.h"

namespace varnmoor::inventory {

namespace {

// Texts from this size on are imported in two pieces at once. Below it a
// second thread gains little.
constexpr std::size_t TWO_PIECES_FROM = std::size_t(2) << 20;
// Where the second piece starts, as a share of the text. The second thread
// also reads the first piece's records (only to count them) before it
// converts its own, and the first, once done with its own, appends the
// second's servers to its list as they come; this share lets both finish at
// about the same time.
constexpr double FIRST_PIECE_SHARE = 0.4;

// Appending the second piece's servers must not copy them.
static_assert(std::is_nothrow_move_constructible_v<SourceServer>);

bool all_blank(const Record& record) {
  return std::all_of(record.begin(), record.end(), [](std::string_view value) { return trim(value).empty(); });
}

// Room for the next server. The room grows by what the records read so far
// suggest for the whole text (as many servers per byte in the rest as in what
// was read), so a large inventory is built in a few buffers (advised for huge
// pages) instead of being moved at every doubling; each step is at most 64
// times the servers read (64, 4096, then the estimate for a file of 262,144
// servers or fewer: two moves, the second of at most 4096 servers), so line
// feeds that hold no record (blank lines, or line breaks inside one cell) never
// reserve much room that is not used.
void make_room(std::vector<SourceServer>& servers, std::size_t bytes_read, std::size_t bytes_total) {
  if (servers.size() < servers.capacity()) return;
  constexpr std::size_t FIRST_ROOM = 64;
  constexpr std::size_t MOST_GROWTH = 64;
  const std::size_t read = servers.size();
  std::size_t wanted = FIRST_ROOM;
  if (read > 0) {
    const double per_byte = double(read) / double(std::max<std::size_t>(bytes_read, 1));
    const double estimate = per_byte * double(bytes_total) * 1.01 + 1.0;
    wanted = estimate >= double(read * MOST_GROWTH) ? read * MOST_GROWTH
                                                     : std::max(read + 1, std::size_t(estimate));
  }
  servers.reserve(wanted);
  advise_huge_pages(servers.data(), servers.capacity() * sizeof(SourceServer));
}

// Line number in the file of a position, by counting line ends from the last
// position asked for; positions are asked for in increasing order, so the
// whole text is counted at most once, and only as far as a position is asked
// for (rarely: only run-on records need it).
class FileLines {
 public:
  explicit FileLines(std::string_view text) : text_(text) {}
  std::size_t line_at(std::size_t offset) {
    line_ += count_line_ends(text_.substr(counted_, offset - counted_));
    counted_ = offset;
    return line_;
  }

 private:
  std::string_view text_;
  std::size_t counted_ = 0;
  std::size_t line_ = 1;
};

// "file line 4" or "file lines 4 to 9".
std::string file_lines_text(std::size_t first, std::size_t last) {
  return first == last ? fmt::format("file line {}", first) : fmt::format("file lines {} to {}", first, last);
}

// A record that a quoted field ran on over line ends. When it then needed the
// shifted-row repair, the surplus fields most likely came from the lines it
// swallowed (a stray opening quote), so no repair is trusted; a quote never
// closed is reported even without a repair, since it swallowed the rest.
std::optional<std::string> run_on_warning(const CsvReader& reader, FileLines& lines, int line_no,
                                          const RecordLayout::Repair* repair) {
  if (!repair && !reader.record_quote_unclosed()) return std::nullopt;
  const std::size_t inner = reader.record_inner_line_ends();
  if (inner == 0) return std::nullopt;
  const std::size_t first = lines.line_at(reader.record_start());
  const std::string swallowed = file_lines_text(first + 1, first + inner);
  if (!repair) {
    return fmt::format(
        "line {}: a double quote in this row is never closed, so {} (the rest of the file) became part of one "
        "of its fields. Close the quote in the CSV.",
        line_no, swallowed);
  }
  return fmt::format(
      "line {}: a quoted field runs on from file line {} over {}, which became part of this row (is a closing "
      "double quote missing?); the row then had {} extra field(s) and could not be repaired confidently (best "
      "guess: '{}'). Check the quotes in the CSV.",
      line_no, first, swallowed, repair->surplus, repair->column);
}

// Turns the records of one stretch of the text, from `from` on, into servers
// and warnings appended to the lists given.
class RecordImporter {
 public:
  RecordImporter(const RecordLayout& layout, std::string_view text, std::size_t from,
                 std::vector<SourceServer>& servers, std::vector<std::string>& warnings)
      : layout_(layout), text_(text), from_(from), lines_(text), servers_(servers), warnings_(warnings) {}

  // The record `reader` has just read into `record`, the file's `line_no`-th
  // (the header is the first; blank records count, empty lines do not).
  void add(const CsvReader& reader, const Record& record, int line_no) {
    if (all_blank(record)) return;
    const bool repaired = layout_.repair(record, line_no, repair_);
    if (auto run_on = run_on_warning(reader, lines_, line_no, repaired ? &repair_ : nullptr)) {
      warnings_.push_back(std::move(*run_on));
    } else if (repaired) {
      warnings_.push_back(std::move(repair_.warning));
    }
    const FieldValues fields = repaired ? layout_.field_values(repair_.values) : layout_.record_field_values(record);
    // The first stretch estimates room for the whole text, so that the
    // second's servers are appended without moving its own.
    make_room(servers_, reader.record_start() - from_, text_.size() - from_);
    convert_record(fields, line_no, servers_.emplace_back(), warnings_);
  }

 private:
  const RecordLayout& layout_;
  std::string_view text_;
  std::size_t from_;
  FileLines lines_;
  RecordLayout::Repair repair_;
  std::vector<SourceServer>& servers_;
  std::vector<std::string>& warnings_;
};

// Runs on the second thread. `reader` stands where the first thread's reader
// starts, after the header. The records before the split are only counted, for
// the line numbers; since both readers see the same records from the same
// start, the first thread stops at the same record and knows whether this one
// imports from there.
void import_second_piece(CsvReader reader, const RecordLayout& layout, std::string_view text, std::size_t split,
                         ChunkHandoff& handoff) {
  std::vector<std::string> warnings;
  // On every way out, an exception too, the first thread learns that nothing
  // more follows (and the exception reaches it through the future).
  struct Finish {
    ChunkHandoff& handoff;
    std::vector<std::string>& warnings;
    ~Finish() { handoff.finish(std::move(warnings)); }
  } finish{handoff, warnings};

  Record record;
  int line_no = 1;
  do {
    if (!reader.next(record)) return;
    ++line_no;
  } while (reader.record_start() < split);
  if (reader.record_start() != split) return;

  handoff.begin();
  ChunkHandoff::Chunk chunk = handoff.empty_chunk();
  RecordImporter importer(layout, text, split, chunk, warnings);
  do {
    if (chunk.size() == chunk.capacity()) {
      if (!handoff.hand_over(std::move(chunk))) return;
      chunk = handoff.empty_chunk();
    }
    importer.add(reader, record, line_no);
    ++line_no;
  } while (reader.next(record));
  if (!chunk.empty()) handoff.hand_over(std::move(chunk));
}

}  // namespace

std::size_t second_piece_start(std::string_view text) {
  if (text.size() < TWO_PIECES_FROM || std::thread::hardware_concurrency() < 2) return std::string_view::npos;
  const std::size_t line_feed = text.find('\n', std::size_t(double(text.size()) * FIRST_PIECE_SHARE));
  if (line_feed == std::string_view::npos) return std::string_view::npos;
  return line_feed + 1;
}

ImportResult import_csv_text(std::string_view text, std::size_t split, bool* two_pieces) {
  if (two_pieces) *two_pieces = false;
  ImportResult result;
  if (trim(text).empty()) {
    result.warnings.emplace_back("file is empty");
    return result;
  }
  CsvReader reader(text);
  Record header;
  reader.next(header);
  const RecordLayout layout(header);
  result.columns = layout.recognised_columns();
  if (layout.header_warning()) result.warnings.push_back(*layout.header_warning());

  // Declared after everything the second thread reads: leaving this function,
  // by an exception too, stops that thread at its next chunk and waits for it
  // before those go.
  ChunkHandoff handoff;
  std::future<void> second;
  if (split < text.size()) {
    try {
      second = std::async(std::launch::async, import_second_piece, reader, std::cref(layout), text, split,
                          std::ref(handoff));
    } catch (const std::system_error&) {
      // No thread to be had: one piece.
    }
  }
  struct StopOnExit {
    ChunkHandoff& handoff;
    ~StopOnExit() { handoff.stop(); }
  } stop_on_exit{handoff};

  RecordImporter importer(layout, text, 0, result.servers, result.warnings);
  Record record;
  int line_no = 1;
  bool at_split = false;
  while (reader.next(record)) {
    ++line_no;
    if (second.valid() && !at_split && reader.record_start() >= split) {
      at_split = true;
      if (handoff.wait_begun()) {
        while (handoff.append_next(result.servers)) {
        }
        std::vector<std::string> warnings = handoff.take_warnings();
        result.warnings.insert(result.warnings.end(), std::make_move_iterator(warnings.begin()),
                               std::make_move_iterator(warnings.end()));
        if (two_pieces) *two_pieces = true;
        break;
      }
      // The split lies inside this record: the rest is read here.
    }
    importer.add(reader, record, line_no);
  }
  // The second thread's failure, if any, is the caller's.
  if (second.valid()) second.get();
  if (result.servers.empty()) result.warnings.emplace_back("no data rows found");
  return result;
}

ImportResult import_csv(const std::string& path_or_text, bool is_text) {
  std::string_view text = path_or_text;
  std::optional<FileBuffer> file_buffer;  // a file's text, read straight into place
  std::string file_text;                  // or, where that cannot be done, the usual way
  if (!is_text) {
    file_buffer = FileBuffer::read(path_or_text);
    if (!file_buffer) file_text = read_file(path_or_text);
    text = checked_inventory_text(path_or_text, file_buffer ? file_buffer->view() : std::string_view(file_text));
  }
  return import_csv_text(text, second_piece_start(text));
}

}  // namespace varnmoor::inventory
