// Import of a text in two pieces at once: whatever byte the second piece is
// asked to start at, the servers, warnings and columns are exactly those of
// the import in one piece, and the second thread imports a piece exactly when
// a record begins there.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "inventory/csv_reader.h"
#include "inventory/inventory_csv.h"
#include "util/file_io.h"

namespace varnmoor::inventory {
namespace {

constexpr auto ONE_PIECE = std::string_view::npos;

const std::string HEADER =
    "hostname,ip_address,server_type,hypervisor,os_name,os_version,architecture,cpus,ram_gb,disks,method,wave,"
    "priority,app_name,environment,notes\n";

std::string row(const std::string& host, const std::string& notes = "ok") {
  return host + ",10.0.0.1,Virtual,vmware,RHEL,8,x86_64,4,16,\"boot=50,/\",MGN,1,5,Billing,production," + notes +
         "\n";
}
// A row whose disks value is not quoted: shifted by one field, repaired.
std::string shifted_row(const std::string& host) {
  return host + ",10.0.0.2,Virtual,vmware,RHEL,8,x86_64,4,16,boot=50,/,MGN,1,5,Billing,production,x\n";
}

// Where the records after the header begin: the splits at which the second
// thread must take over.
std::set<std::size_t> body_record_starts(std::string_view text) {
  CsvReader reader(text);
  std::vector<std::string_view> fields;
  std::set<std::size_t> starts;
  for (bool header = true; reader.next(fields); header = false) {
    if (!header) starts.insert(reader.record_start());
  }
  return starts;
}

bool mentions(const std::vector<std::string>& warnings, const std::string& text) {
  for (const auto& warning : warnings) {
    if (warning.find(text) != std::string::npos) return true;
  }
  return false;
}

// Imports `text` split at every byte (and past its end) and compares each
// result with the import in one piece.
void expect_same_at_every_split(const std::string& text) {
  const ImportResult whole = import_csv_text(text, ONE_PIECE);
  std::set<std::size_t> taken_over;
  for (std::size_t split = 0; split <= text.size() + 1; ++split) {
    bool two_pieces = true;
    const ImportResult pieces = import_csv_text(text, split, &two_pieces);
    SCOPED_TRACE("split at byte " + std::to_string(split));
    ASSERT_EQ(pieces.servers.size(), whole.servers.size());
    for (std::size_t i = 0; i < whole.servers.size(); ++i) {
      ASSERT_TRUE(pieces.servers[i] == whole.servers[i]) << "server " << i << ": " << pieces.servers[i].hostname;
    }
    ASSERT_EQ(pieces.warnings, whole.warnings);
    ASSERT_EQ(pieces.columns, whole.columns);
    if (two_pieces) taken_over.insert(split);
  }
  EXPECT_EQ(taken_over, body_record_starts(text));
}

TEST(TwoPieceImport, SameResultWhereverTheSecondPieceStarts) {
  std::string crlf = HEADER + row("web-1") + row("web-2") + shifted_row("web-3") + row("web-4");
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");

  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> sequential_mentions;  // shows the case does what its name says
  } cases[] = {
      {"plain rows", HEADER + row("web-1") + row("web-2") + row("web-3") + row("web-4"), {}},
      {"CR LF line ends", crlf, {"line 4: unquoted comma inside 'disks'"}},
      {"no line end after the last record", HEADER + row("web-1") + row("web-2") + "web-3,10.0.0.3", {}},
      {"notes over several lines, quote closed",
       HEADER + row("web-1") + row("web-2", "\"rack 4\nrow 2\nslot 9\"") + row("web-3") + row("web-4"),
       {}},
      {"shifted rows and a run-on quote in either piece",
       HEADER + shifted_row("web-1") + row("web-2", "\"first") + row("web-3", "fine") + row("web-4") +
           shifted_row("web-5") + row("web-6", "\"again") + row("web-7", "fine") + row("web-8"),
       {"line 2: unquoted comma", "line 3: a quoted field runs on from file line 3 over file line 4",
        "line 5: unquoted comma", "line 6: a quoted field runs on from file line 7 over file line 8"}},
      {"missing host names in either piece",
       HEADER + row("web-1") + row("") + row("web-3") + row("web-4") + row("") + row("web-6"),
       {"line 3: missing hostname, generated 'server-003'", "line 6: missing hostname, generated 'server-006'"}},
      {"empty lines and blank records around the middle",
       HEADER + row("web-1") + "\n\n" + ",,,\n" + " , \n" + "\r\n" + row("web-2") + ",,\n\n" + row("") + row("web-4"),
       {"line 7: missing hostname, generated 'server-007'"}},
      {"a quote never closed in the first piece swallows the rest",
       HEADER + row("web-1") + row("web-2", "\"rack 12") + "web-3,10.0.0.3\nweb-4,10.0.0.4\n",
       {"line 3: a double quote in this row is never closed, so file lines 4 to 5"}},
      {"records only after the middle", HEADER + "\n\n\n\n\n\n\n\n\n\n\n\n" + row("web-1"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportResult whole = import_csv_text(c.text, ONE_PIECE);
    for (const auto& text : c.sequential_mentions) EXPECT_TRUE(mentions(whole.warnings, text)) << text;
    expect_same_at_every_split(c.text);
  }
}

TEST(TwoPieceImport, RoomFollowsTheRecordsInEachPiece) {
  // Each piece estimates its room from its own records: a piece of line feeds
  // with one record reserves no room for a server per line feed.
  const std::string feeds(1 << 19, '\n');
  const std::string text = "hostname,notes\n" + feeds + "alpha,x\n" + feeds + "beta,y\n" + feeds;
  bool two_pieces = false;
  const ImportResult result = import_csv_text(text, text.find("beta"), &two_pieces);
  EXPECT_TRUE(two_pieces);
  ASSERT_EQ(result.servers.size(), 2u);
  EXPECT_EQ(result.servers[1].hostname, "beta");
  EXPECT_LT(result.servers.capacity(), 100u);
}

TEST(TwoPieceImport, LargeFileWithByteOrderMarkImportsAsInOnePiece) {
  // Large enough for import_csv to split it; the mark is skipped before the
  // split is chosen, and every row arrives once, in order.
  std::string text = HEADER;
  for (int i = 0; text.size() < (std::size_t(3) << 20); ++i) {
    text += i % 97 == 0 ? shifted_row("host-" + std::to_string(i)) : row("host-" + std::to_string(i));
  }
  char folder_template[] = "/tmp/varnmoor-csv-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::filesystem::path path = std::filesystem::path(folder_template) / "large.csv";
  write_file_atomic(path, "\xEF\xBB\xBF" + text);

  if (std::thread::hardware_concurrency() >= 2) {
    EXPECT_NE(second_piece_start(text), ONE_PIECE);
  }
  const ImportResult from_file = import_csv(path.string());
  std::filesystem::remove_all(folder_template);
  const ImportResult whole = import_csv_text(text, ONE_PIECE);
  ASSERT_EQ(from_file.servers.size(), whole.servers.size());
  EXPECT_TRUE(from_file.servers == whole.servers);
  EXPECT_EQ(from_file.warnings, whole.warnings);
  EXPECT_EQ(from_file.columns, whole.columns);
  EXPECT_EQ(from_file.servers.front().hostname, "host-0");
}

}  // namespace
}  // namespace varnmoor::inventory
