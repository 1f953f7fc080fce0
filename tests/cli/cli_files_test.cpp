// varnmoor-cli at the file boundary: what an output path names, input that is
// no file, projects from another version, and what standard output cannot take.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "cli_fixture.h"
#include "models/project.h"
#include "support/device_nodes.h"
#include "util/file_io.h"

namespace varnmoor::cli_test {
namespace {

// Masking with 07777 drops the file-type bits of st_mode, so the result compares directly with an
// octal mode such as 0600. If stat fails, the failure is recorded, the test goes on, and the
// zeroed status gives 0.
unsigned mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// False for a missing path as well as for a regular file, so a device node that a command replaced
// or removed fails the check.
bool is_device(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += arg + " ";
  return text;
}

// Blanks and line breaks folded into single blanks.
std::string folded(const std::string& text) {
  // Extraction with >> drops leading and trailing white space too: "  a\n  b " gives "a b". Help
  // text wrapped at different widths can then be compared as one line.
  std::istringstream words(text);
  std::string result;
  for (std::string word; words >> word;) result += (result.empty() ? "" : " ") + word;
  return result;
}

using CliFilesTest = CliTest;

// The steps share one project, so each starts from the state the one before left: first a private
// file, then a link to the moved file, and last a file without write permission.
TEST_F(CliFilesTest, OutputGoesWhereThePathPoints) {
  prepare_project("plan.json");

  // A project kept private stays private when a command rewrites it.
  fs::permissions(at("plan.json"), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  ASSERT_EQ(cli({"target", "plan.json", "--key-pair", "ops"}).status, 0);
  EXPECT_EQ(mode_of(at("plan.json")), 0600u);

  // A link is followed: the project it points to changes, the link stays.
  fs::create_directory(at("projects"));
  fs::rename(at("plan.json"), at("projects/plan.json"));
  fs::create_symlink("projects/plan.json", at("plan.json"));
  const CliResult through_link = cli({"target", "plan.json", "--key-pair", "through-link"});
  EXPECT_EQ(through_link.status, 0) << through_link.err;
  // Renaming a new file over plan.json would pass the status check but leave a regular file here
  // and the old key pair "ops" in projects/plan.json, so both are checked.
  EXPECT_TRUE(fs::is_symlink(at("plan.json")));
  EXPECT_EQ(MigrationProject::load(at("projects/plan.json")).target.key_pair_name, "through-link");

  // A pipe gets the output as written (like -o >(wc -c)).
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  std::string piped;
  // Opening a pipe for writing blocks until someone opens it for reading, so the reader needs its
  // own thread while cli() waits for the child. piped belongs to that thread until join() returns;
  // reading it earlier would be a data race.
  std::thread reader([&] { piped = read_file(at("pipe")); });
  const CliResult to_pipe = cli({"export", "plan.json", "-o", "pipe"});
  reader.join();
  EXPECT_EQ(to_pipe.status, 0) << to_pipe.err;
  EXPECT_EQ(piped, cli({"export", "plan.json"}).out);
  EXPECT_TRUE(fs::is_fifo(at("pipe")));

  // Devices are written straight through, and their errors reported.
  const fs::path null_device = testing::memory_device(folder_, 3);
  const fs::path full_device = testing::memory_device(folder_, 7);
  // A command that renamed a temporary file over the path would end with status 0 too, but leave a
  // regular file where the device was, so the node is checked after the write.
  EXPECT_EQ(cli({"sample", null_device}).status, 0);
  EXPECT_TRUE(is_device(null_device));
  const CliResult full = cli({"export", "plan.json", "-o", full_device});
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
  EXPECT_TRUE(is_device(full_device));

  // A read-only project is refused, not replaced.
  fs::permissions(at("projects/plan.json"), fs::perms::owner_read, fs::perm_options::replace);
  const std::string before = file("projects/plan.json");
  const CliResult read_only = cli({"target", "plan.json", "--key-pair", "refused"});
  EXPECT_EQ(read_only.status, 2);
  EXPECT_NE(read_only.err.find("read-only"), std::string::npos) << read_only.err;
  EXPECT_EQ(read_only.out, "") << "refused before the target is described";
  EXPECT_EQ(file("projects/plan.json"), before);
}

// Each refused case would overwrite its own input with the other format: a project with CSV, or an
// inventory with JSON.
TEST_F(CliFilesTest, AnOutputThatIsTheInputIsRefused) {
  prepare_project("plan.json");
  ASSERT_EQ(cli({"sample", "fleet.csv"}).status, 0);
  // The two links give each input a second name, one symbolic and one hard. Comparing path texts,
  // even without the ./ prefix, would miss that both names reach one file.
  fs::create_symlink("plan.json", at("plan-link.json"));
  fs::create_hard_link(at("fleet.csv"), at("fleet-hard.csv"));
  const std::string project_before = file("plan.json");
  const std::string fleet_before = file("fleet.csv");
  const std::vector<std::string> cases[] = {
      {"export", "plan.json", "-o", "plan.json"},
      {"export", "plan.json", "-o", "./plan-link.json"},
      {"export", "plan-link.json", "--output=plan.json"},
      {"import", "fleet.csv", "-o", "fleet.csv"},
      {"import", "fleet.csv", "-o", "fleet-hard.csv"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(joined(args));
    const CliResult result = cli(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("is the input file"), std::string::npos) << result.err;
    EXPECT_EQ(file("plan.json"), project_before);
    EXPECT_EQ(file("fleet.csv"), fleet_before);
  }
  // Rewriting a project in place is what target and run do without -o.
  EXPECT_EQ(cli({"target", "plan.json", "-o", "plan.json", "--key-pair", "same"}).status, 0);
}

TEST_F(CliFilesTest, InputThatIsNoInventoryIsNamedForWhatItIs) {
  fs::create_directory(at("folder"));
  write("blank.csv", "  \r\n\n \t\n");
  write("empty.csv", "");
  // Split at commas, this header would be a single column named hostname;ip_address;cpus;ram_gb,
  // so the message has to name the separator that was found.
  write("semicolons.csv", "hostname;ip_address;cpus;ram_gb\nweb-01;10.0.0.1;2;4\n");
  write("tabs.csv", "hostname\tip_address\tcpus\nweb-01\t10.0.0.1\t2\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"import", "folder"}, "cannot read folder: Is a directory"},
      {{"export", "folder"}, "cannot read folder: Is a directory"},
      {{"validate", "folder"}, "cannot read folder: Is a directory"},
      {{"run", "folder"}, "cannot read folder: Is a directory"},
      {{"import", "blank.csv"}, "cannot import blank.csv: it is empty"},
      {{"import", "empty.csv"}, "cannot import empty.csv: it is empty"},
      {{"import", "semicolons.csv"}, "Its first line is separated by semicolons; Varnmoor reads comma-separated"},
      {{"import", "tabs.csv"}, "Its first line is separated by tabs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const CliResult result = cli(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // import and export write their result to standard output when no -o is given, so empty output
    // shows that nothing was produced.
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(CliFilesTest, ImportReadsStandardInputForADash) {
  ASSERT_EQ(cli({"sample", "fleet.csv"}).status, 0);
  const CliResult piped = cli({"import", "-", "-o", "plan.json"}, {.input_file = at("fleet.csv")});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.err.find("Imported 10 server(s) from standard input"), std::string::npos) << piped.err;
  ASSERT_EQ(cli({"import", "fleet.csv", "-o", "from-file.json"}).status, 0);
  MigrationProject from_input = MigrationProject::load(at("plan.json"));
  const MigrationProject from_file = MigrationProject::load(at("from-file.json"));
  // updated may differ between the two imports, so it is copied across before the comparison. The
  // rest of what == compares has to match.
  from_input.updated = from_file.updated;
  EXPECT_EQ(from_input, from_file);

  // Standard input is checked as a file is.
  write("bom.csv", "\xEF\xBB\xBFhostname,cpus\nweb-01,4\n");
  write("latin1.csv", "hostname\nm\xFCnchen\n");
  write("semicolons.csv", "hostname;cpus\nweb-01;4\n");
  // hostname is the first column, so a mark left in place would become part of its name.
  const CliResult bom = cli({"import", "-"}, {.input_file = at("bom.csv")});
  EXPECT_EQ(bom.status, 0) << bom.err;
  EXPECT_EQ(bom.err.find("CSV: "), std::string::npos) << "the byte-order mark is no part of the header: " << bom.err;
  const CliResult latin1 = cli({"import", "-"}, {.input_file = at("latin1.csv")});
  EXPECT_EQ(latin1.status, 2);
  EXPECT_NE(latin1.err.find("cannot import standard input: the file is not UTF-8"), std::string::npos) << latin1.err;
  const CliResult semicolons = cli({"import", "-"}, {.input_file = at("semicolons.csv")});
  EXPECT_EQ(semicolons.status, 2);
  EXPECT_NE(semicolons.err.find("separated by semicolons"), std::string::npos) << semicolons.err;
  EXPECT_NE(cli({"import", "-"}).err.find("cannot import standard input: it is empty"), std::string::npos);
}

TEST_F(CliFilesTest, WarningsEndWithACountOfEachKind) {
  // Four columns are named, but each web row has five fields, such as web-01, 2, boot=50, / and 8,
  // because the comma in the disks value is not quoted.
  std::string csv = "hostname,cpus,disks,ram_gb\n";
  for (int i = 1; i <= 5; ++i) csv += "web-0" + std::to_string(i) + ",2,boot=50,/,8\n";  // shifted by a comma
  csv += "db-01,four,100,16\ndb-02,eight,100,32\n";
  write("damaged.csv", csv);
  const CliResult imported = cli({"import", "damaged.csv", "-o", "plan.json"});
  EXPECT_EQ(imported.status, 0) << imported.err;
  std::vector<std::string> lines;
  std::istringstream err(imported.err);
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  // Five shifted rows and two bad numbers give 7 warnings of 2 kinds, then 1 total: 10 lines. It
  // is an ASSERT because the checks below index up to lines[9], which a shorter output would not
  // have.
  ASSERT_EQ(lines.size(), 7u + 2u + 1u) << imported.err;  // every warning, a count per kind, the total
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(lines[i].starts_with("CSV: line ")) << lines[i];
  // The kind is the warning without its line number and quoted values, whatever the repair made of the rows.
  EXPECT_TRUE(lines[7].starts_with("CSV: 5 warning(s): ")) << lines[7];
  EXPECT_EQ(lines[7].find("line "), std::string::npos) << lines[7];
  EXPECT_EQ(lines[7].find("boot=50"), std::string::npos) << lines[7];
  // four and eight have both become '...', which is what lets the two rows share a line.
  EXPECT_EQ(lines[8], "CSV: 2 warning(s): non-numeric cpus='...'");
  EXPECT_EQ(lines[9], "Imported 7 server(s) from damaged.csv");
}

// A project may carry keys and values this version does not know. Unknown keys have to come back
// unchanged after each rewrite, while an unreadable value of a known key is replaced and the
// replacement reported.
TEST_F(CliFilesTest, UnknownKeysSurviveTargetAndRunWithReplacedValuesReported) {
  prepare_project("plan.json");
  Json map = parse_json(file("plan.json"));
  map["format"] = 3;
  Json& first = map["servers"][0];
  first["owner"] = "alice";
  first["method"] = "REPLATFORM";
  map["servers"][1]["state"] = "Archived";
  const std::string first_host = first["hostname"];
  const std::string second_host = map["servers"][1]["hostname"];
  write("plan.json", dump_json(map));

  const CliResult target = cli({"target", "plan.json", "--key-pair", "ops"});
  EXPECT_EQ(target.status, 0) << target.err;
  // Compared whole rather than searched, so a further message, a missing one or another order of
  // the servers fails too.
  EXPECT_EQ(target.err, "Project file: server " + first_host +
                            ": \"method\" was \"REPLATFORM\", which this version cannot read; it is now \"MGN\"\n"
                            "Project file: server " + second_host +
                            ": \"state\" was \"Archived\", which this version cannot read; it is now \"Discovered\"\n");
  const CliResult run = cli({"run", "plan.json", "--speed", "400", "--only", first_host});
  EXPECT_EQ(run.status, 0) << run.err;
  // Parsed as plain JSON instead of loaded as a MigrationProject, so the check sees the keys as
  // they stand in the file.
  const Json saved = parse_json(file("plan.json"));
  EXPECT_EQ(saved["format"], 3);
  EXPECT_EQ(saved["servers"][0]["owner"], "alice") << "kept through the engine's records too";
  EXPECT_EQ(saved["servers"][0]["state"], "Migrated");
  EXPECT_EQ(saved["target"]["key_pair_name"], "ops");
}

TEST_F(CliFilesTest, RunRefusesADestinationItCannotWriteBeforeStarting) {
  prepare_project("plan.json");
  fs::create_directory(at("folder"));
  write("locked.json", "{}");
  fs::permissions(at("locked.json"), fs::perms::owner_read, fs::perm_options::replace);
  const std::string before = file("plan.json");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"run", "plan.json", "--speed", "400", "-o", "missing/result.json"}, "missing/result.json: No such file"},
      {{"run", "plan.json", "--speed", "400", "-o", "folder"}, "folder: Is a directory"},
      {{"run", "plan.json", "--speed", "400", "-o", "locked.json"}, "locked.json: the file is read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const CliResult result = cli(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // run prints "Starting" when it begins migrating, so its absence is the sign that the refusal
    // came first.
    EXPECT_EQ(result.out.find("Starting"), std::string::npos) << "nothing migrated: " << result.out;
    EXPECT_EQ(file("plan.json"), before);
  }
  // Without -o the project is its own destination, so the same check has to cover it.
  fs::permissions(at("plan.json"), fs::perms::owner_read, fs::perm_options::replace);
  const CliResult in_place = cli({"run", "plan.json", "--speed", "400"});
  EXPECT_EQ(in_place.status, 2);
  EXPECT_NE(in_place.err.find("plan.json: the file is read-only"), std::string::npos) << in_place.err;
  EXPECT_EQ(in_place.out.find("Starting"), std::string::npos);
}

TEST_F(CliFilesTest, OutputThatStandardOutputCannotTakeFailsTheCommand) {
  prepare_project("plan.json");
  const std::vector<std::string> cases[] = {
      {"validate", "plan.json"}, {"right-size", "2", "8"}, {"target", "plan.json"}, {"export", "plan.json"},
      {"sample"},                {"--help"},               {"help", "run"},       {"--version"},
      {"import", "fleet.csv"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(joined(args));
    // The child opens /dev/full without error, and each write to it fails with ENOSPC. Short
    // output such as that of --version may sit in a buffer until it is flushed, so a failed flush
    // has to be noticed as well before the exit status is chosen.
    const CliResult result = cli(args, {.output_path = "/dev/full"});  // opened for the child, never replaced
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("cannot write to standard output: No space left on device"), std::string::npos)
        << result.err;
  }
}

TEST_F(CliFilesTest, HelpListsWholeSentencesAndHelpNamesACommand) {
  const CliResult overall = cli({"help"});
  EXPECT_EQ(overall.status, 0);
  EXPECT_EQ(overall.out, cli({"--help"}).out);
  const std::string listing = folded(overall.out);
  for (const char* command : {"sample", "import", "export", "target", "validate", "run", "connect", "right-size"}) {
    SCOPED_TRACE(command);
    const CliResult own = cli({"help", command});
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(own.out, cli({command, "--help"}).out);
    // The summary is the paragraph after the usage line; its first sentence is listed whole.
    const std::size_t start = own.out.find("\n\n") + 2;
    // With "Usage: x\n\nText.\n\nMore", start lies past the first blank line and the length stops
    // at the next one, giving "Text.". If no further blank line follows, the length exceeds what
    // is left and substr takes the rest.
    const std::string summary = folded(own.out.substr(start, own.out.find("\n\n", start) - start));
    const std::size_t sentence_end = summary.find(". ");
    // The +1 keeps the period: in "Does a. Does b." the search gives 6 and the first 7 characters
    // are "Does a.". A summary of one sentence has no ". " and is used whole.
    const std::string first_sentence =
        sentence_end == std::string::npos ? summary : summary.substr(0, sentence_end + 1);
    EXPECT_TRUE(first_sentence.ends_with(".")) << first_sentence;
    // Folding has already reduced the padding between name and text, and the line breaks of
    // wrapped entries, to one blank, so the layout does not matter.
    EXPECT_NE(listing.find(std::string(command) + " " + first_sentence), std::string::npos) << first_sentence;
  }
  // Long sentences are wrapped under themselves, not cut.
  const std::size_t commands = overall.out.find("Commands:\n");
  std::istringstream entries(overall.out.substr(commands, overall.out.find("\n\n", commands) - commands));
  for (std::string line; std::getline(entries, line);) EXPECT_LE(line.size(), 100u) << line;
  const CliResult unknown = cli({"help", "frobnicate"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown command 'frobnicate'"), std::string::npos);
}

// prepare_project is not used because it would fill in the target; the project here has none, so
// both hints are due.
TEST_F(CliFilesTest, TargetProblemsNameTheCommandThatSetsThem) {
  ASSERT_EQ(cli({"sample", "fleet.csv"}).status, 0);
  ASSERT_EQ(cli({"import", "fleet.csv", "-o", "plan.json"}).status, 0);
  const CliResult validated = cli({"validate", "plan.json"});
  EXPECT_EQ(validated.status, 1);
  // The engine's own text, then the command.
  EXPECT_NE(validated.out.find("Target configuration incomplete: vpc_id, subnet_id, security_group_id (see Target "
                               "Environment tab).\n  Set it with: varnmoor-cli target plan.json --simulated"),
            std::string::npos)
      << validated.out;
  EXPECT_NE(validated.out.find("VM Import/Export needs an S3 bucket (Target Environment tab).\n"
                               "  Set it with: varnmoor-cli target plan.json --bucket NAME\n"),
            std::string::npos)
      << validated.out;
  // run stops at the same problems but prints them as errors, so the hints are looked for in err
  // instead of out.
  const CliResult run = cli({"run", "plan.json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("  Set it with: varnmoor-cli target plan.json --simulated"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("  Set it with: varnmoor-cli target plan.json --bucket NAME"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace varnmoor::cli_test
