// The run journal beside a project file, as every load reads it: later lines
// win, a damaged line is skipped with a note naming it, lines of an older
// stamp are in the project already, and a newer format is refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "models/project.h"
#include "models/project_journal.h"
#include "util/file_io.h"
#include "util/json.h"

namespace varnmoor {
namespace {

namespace fs = std::filesystem;

SourceServer server_named(const std::string& host) {
  SourceServer server;
  server.hostname = host;
  server.ip_address = "10.0.0." + std::to_string(host.size());
  return server;
}

// Takes the server by value, so the caller's record keeps its own instance list. The list is
// replaced and not extended, which makes web_first and web_second two full, competing versions of
// one record.
SourceServer with_instance(SourceServer server, const std::string& instance) {
  server.run.edit().target_instance_ids = {instance};
  return server;
}

// The lines a run wrote for the project on disk; the journal text of each row is made of them.
struct Lines {
  std::string web_first;   // web launched i-1
  std::string web_second;  // then i-2
  std::string db;          // db with a note
  std::string app;         // a server the project file does not hold
  std::string web_older;   // web's i-0 under an older stamp of the file
};

// One row of the table. The journal is a function and not a text because its lines carry the stamp
// of the saved project, which exists only once SetUp has run.
struct Damage {
  const char* name;
  std::function<std::string(const Lines&)> journal;
  std::vector<std::string> web_instances;  // after the load
  std::string db_notes;
  std::size_t servers;
  std::string note;  // a note of the load holds this
};

void PrintTo(const Damage& row, std::ostream* out) { *out << row.name; }

// One character of the record changed, its checksum left as it was.
std::string tampered(std::string line) {
  // The first "i-2" is replaced by a text of the same length, so the line stays valid JSON and
  // only the checksum can give it away. The line has to contain "i-2": replace throws when find
  // returns npos.
  line.replace(line.find("i-2"), 3, "i-9");
  return line;
}

// Shared by the parameterized table and by the plain TEST_F cases below. Those have no row, so
// neither they nor SetUp may call GetParam.
class ProjectJournalTest : public ::testing::TestWithParam<Damage> {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the final folder name in place of the X characters.
    char folder_template[] = "/tmp/varnmoor-journal-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder_ = folder_template;
    project_.servers = {server_named("web"), server_named("db")};
    // Saving comes before the lines are made: they must carry the stamp that the file on disk has,
    // or the load would take them for lines of another stamp and ignore them.
    project_.save(file());
    SourceServer db = server_named("db");
    db.notes = "rack 4";
    lines_ = Lines{.web_first = journal_line(with_instance(server_named("web"), "i-1"), project_.updated),
                   .web_second = journal_line(with_instance(server_named("web"), "i-2"), project_.updated),
                   .db = journal_line(db, project_.updated),
                   .app = journal_line(with_instance(server_named("app"), "i-7"), project_.updated),
                   .web_older = journal_line(with_instance(server_named("web"), "i-0"), project_.updated - 1.0)};
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path file() const { return folder_ / "fleet.json"; }

  fs::path folder_;
  MigrationProject project_;
  Lines lines_;
};

TEST_P(ProjectJournalTest, LoadAppliesWhatTheJournalHolds) {
  const Damage& row = GetParam();
  write_file_atomic(journal_path_of(file()), row.journal(lines_));
  std::vector<std::string> notes;
  const MigrationProject loaded = MigrationProject::load(file(), &notes);

  // An assertion that ends the test, because the checks below index the servers. The file's order
  // holds, web at 0 and db at 1, and a server known only from the journal raises the count to 3.
  ASSERT_EQ(loaded.servers.size(), row.servers);
  EXPECT_EQ(loaded.servers[0].run->target_instance_ids, row.web_instances);
  EXPECT_EQ(loaded.servers[1].notes, row.db_notes);
  EXPECT_EQ(loaded.updated, project_.updated) << "the file's own stamp stays";
  // All notes are joined into one text, so a row's fragment may stand in whichever note the load
  // wrote.
  const std::string said = ::testing::PrintToString(notes);
  EXPECT_NE(said.find(journal_path_of(file()).string()), std::string::npos) << "the load names the journal: " << said;
  EXPECT_NE(said.find(row.note), std::string::npos) << said;
}

// Expected when no line for web is applied: the project was saved with web holding no instance.
const std::vector<std::string> NONE;
const std::vector<std::string> I1{"i-1"};
const std::vector<std::string> I2{"i-2"};

// The first row applies three lines to two servers, so the count in the note is of lines, and web
// ends with i-2 alone because a line replaces the whole record. Cutting off just the final line
// break leaves complete JSON, yet that line is not applied and web stays at i-1. A bad first line
// does not stop the load: db's line after it still brings "rack 4".
INSTANTIATE_TEST_SUITE_P(
    Journals, ProjectJournalTest,
    ::testing::Values(
        Damage{"LaterLinesWin", [](const Lines& l) { return l.web_first + l.db + l.web_second; }, I2, "rack 4", 2,
               "applied 3 record(s)"},
        Damage{"TornLastLineWithoutLineEnd",
               [](const Lines& l) { return l.web_first + l.db + l.web_second.substr(0, l.web_second.size() - 1); }, I1,
               "rack 4", 2, "the last line of"},
        Damage{"TornLastLineCutInsideTheRecord",
               [](const Lines& l) { return l.web_first + l.web_second.substr(0, l.web_second.size() / 2) + "\n"; }, I1,
               "", 2, "is ignored: it is not JSON"},
        Damage{"LastLineFailsItsChecksum", [](const Lines& l) { return l.web_first + tampered(l.web_second); }, I1, "",
               2, "does not match its checksum"},
        Damage{"EarlierLineFailsItsChecksum", [](const Lines& l) { return tampered(l.web_second) + l.db; }, NONE,
               "rack 4", 2, "line 1 of"},
        Damage{"UidThatIsNotItsRecords",
               [](const Lines& l) {
                 std::string line = l.web_second;
                 // The ten characters are swapped for ten others, so only the uid beside the
                 // record changes. The row expects the note on the uid and not the one on the
                 // checksum.
                 line.replace(line.find("\"uid\":\"web"), 10, "\"uid\":\"wex");
                 return line + l.db;
               },
               NONE, "rack 4", 2, "is not its record's"},
        Damage{"LinesOfAnOlderStampOfTheFile", [](const Lines& l) { return l.web_older + l.db; }, NONE, "rack 4", 2,
               "ignored 1 record(s)"},
        Damage{"ServerTheFileDoesNotHoldYet", [](const Lines& l) { return l.web_first + l.app; }, I1, "", 3,
               "server app is added"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST_F(ProjectJournalTest, AJournalOfANewerFormatIsRefusedAndLeftAsItWas) {
  std::string newer = lines_.web_second;
  // Relies on each line beginning with the format number: the twelve characters up to and
  // including the 1 are replaced, turning format 1 into 2.
  newer.replace(newer.find("{\"journal\":1"), 12, "{\"journal\":2");
  // A readable line stands first, so the test also shows that one newer line refuses the whole
  // journal instead of being skipped like a damaged one.
  const std::string journal = lines_.web_first + newer;
  write_file_atomic(journal_path_of(file()), journal);
  const std::string project_text = read_file(file());
  try {
    MigrationProject::load(file());
    FAIL() << "a journal of a newer format was applied";
  } catch (const JournalTooNew& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find(journal_path_of(file()).string()), std::string::npos) << text;
    EXPECT_NE(text.find("newer version"), std::string::npos) << text;
  }
  // Both files must keep their bytes, so that a program which knows the newer format can still
  // read everything.
  EXPECT_EQ(read_file(journal_path_of(file())), journal);
  EXPECT_EQ(read_file(file()), project_text);
}

TEST_F(ProjectJournalTest, EachLineIsOneJsonObjectWithTheRecordAsTheProjectFileHoldsIt) {
  const SourceServer web = with_instance(server_named("web"), "i-1");
  const std::string line = journal_line(web, project_.updated);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  const Json map = parse_json(line);
  EXPECT_EQ(map["uid"], web.uid());
  EXPECT_EQ(map["server"], web.to_dict());
  // Compared exactly, without a tolerance: the stamp decides whether a line applies, so it must
  // come back from the text unrounded.
  EXPECT_EQ(map["project_updated"].get<double>(), project_.updated);
}

TEST_F(ProjectJournalTest, ALineBeyondTheBoundIsSkippedUnread) {
  // The padding alone is as long as the bound, so with the text around it the line is surely over
  // it.
  const std::string huge = "{\"journal\":1,\"pad\":\"" + std::string(MAX_JOURNAL_LINE_BYTES, 'x') + "\"}\n";
  const JournalContents contents = read_journal(lines_.web_first + huge + lines_.db, "fleet.json.journal");
  ASSERT_EQ(contents.records.size(), 2u);
  ASSERT_EQ(contents.skipped.size(), 1u);
  EXPECT_NE(contents.skipped[0].find("line 2 of fleet.json.journal is ignored: it is longer than"), std::string::npos)
      << contents.skipped[0];
}

}  // namespace
}  // namespace varnmoor
