/*
 * Runs varnmoor-cli end to end: a test starts from its own scratch folder, launches the program as
 * a child process, and checks the exit status, the two output streams and the files left behind.
 * State passes from one command to the next only through files on disk, which the tests read back
 * with the program's own load functions and sometimes edit between two commands. The order
 * matters: import needs an inventory CSV, target needs an imported project, and run needs a
 * project whose target is complete. In these tests status 2 goes with arguments or input that are
 * refused, and status 1 with work that was understood but could not go through.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <regex>

#include "cli_fixture.h"
#include "inventory/inventory_csv.h"
#include "models/project.h"
#include "util/file_io.h"
#include "util/version.h"

namespace varnmoor::cli_test {
namespace {

namespace fs = std::filesystem;

TEST_F(CliTest, SampleImportTargetValidateRunMigratesTheWholeFleet) {
  const CliResult sample = cli({"sample", "fleet.csv"});
  EXPECT_EQ(sample.status, 0) << sample.err;
  EXPECT_EQ(file("fleet.csv"), inventory::SAMPLE_CSV);

  const CliResult imported = cli({"import", "fleet.csv", "-o", "plan.json"});
  EXPECT_EQ(imported.status, 0) << imported.err;
  // Import warnings go to standard error with the prefix "CSV: " and leave the status at 0, so the
  // status check above would not notice them.
  EXPECT_EQ(imported.err.find("CSV: "), std::string::npos) << "the sample has no warnings: " << imported.err;
  const MigrationProject planned = MigrationProject::load(at("plan.json"));
  // Has to stop the test on a mismatch, because the next lines index servers 0 and 8 and a shorter
  // vector would make that undefined behaviour.
  ASSERT_EQ(planned.servers.size(), 10u);
  EXPECT_EQ(planned.servers[0].target_instance_type, "m6i.2xlarge");  // 8 vCPU, 32 GiB
  EXPECT_EQ(planned.servers[8].target_instance_type, "m6i.2xlarge");

  const CliResult target = cli({"target", "plan.json", "--simulated", "--bucket", "vm-images", "--key-pair", "ops"});
  EXPECT_EQ(target.status, 0) << target.err;
  // Kept until the end of the test, where it is compared with the target in the project that the
  // run has saved.
  const TargetConfig chosen = MigrationProject::load(at("plan.json")).target;
  // The command line gave no network ids, so these come from the preselection and only their
  // prefixes are checked.
  EXPECT_TRUE(chosen.vpc_id.starts_with("vpc-"));
  EXPECT_TRUE(chosen.subnet_id.starts_with("subnet-"));
  EXPECT_TRUE(chosen.security_group_id.starts_with("sg-"));
  EXPECT_FALSE(chosen.vpc_name.empty());
  EXPECT_EQ(chosen.key_pair_name, "ops");  // explicit options win over the preselection
  EXPECT_EQ(chosen.import_bucket, "vm-images");

  const CliResult validated = cli({"validate", "plan.json"});
  EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
  // A finding about a single server is printed but does not block: the status stays 0 and the run
  // below still migrates all ten. Comparing the whole output also makes any further finding fail
  // the test.
  EXPECT_EQ(validated.out, "win-sql-01: VM Import/Export requires a local disk image path (OVA/VHD/VMDK).\n");

  const CliResult run = cli({"run", "plan.json", "--speed", "400", "--concurrency", "5"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Summary: 10 server(s): 10 Migrated, 0 Failed, 0 Cancelled\n"), std::string::npos)
      << run.out;
  // Every log line is in the log format: stamp, level in seven characters, optional [host].
  const std::regex log_line(R"(\d\d:\d\d:\d\d (DEBUG  |INFO   |SUCCESS|WARNING|ERROR  )( \[[^\]]+\])? .*)");
  std::istringstream lines(run.out);
  std::size_t log_lines = 0;
  for (std::string line; std::getline(lines, line);) {
    // The summary, the indented lines and the blank lines are not log lines. Everything else must
    // match the pattern from end to end, for example "12:34:56 INFO    [web-lb-01] text", where
    // INFO is padded to seven characters before the separating space.
    if (line.starts_with("Summary: ") || line.starts_with("  ") || line.empty()) continue;
    EXPECT_TRUE(std::regex_match(line, log_line)) << line;
    ++log_lines;
  }
  // Without a lower bound the loop above would also pass on output that holds no log lines at all.
  EXPECT_GT(log_lines, 50u);

  const MigrationProject done = MigrationProject::load(at("plan.json"));
  ASSERT_EQ(done.servers.size(), 10u);
  std::map<MigrationMethod, int> by_method;
  for (const auto& server : done.servers) {
    EXPECT_EQ(server.state, ServerState::COMPLETED) << server.hostname << ": " << server.run->last_error;
    EXPECT_FALSE(server.run->target_instance_ids.empty()) << server.hostname;
    EXPECT_GT(server.run->history.size(), 2u) << server.hostname;
    EXPECT_TRUE(server.run->finished_at.has_value()) << server.hostname;
    ++by_method[server.method];
  }
  // Indexing the map creates a zero for a method that was not seen, so a missing method shows up
  // as a wrong count. 8 + 1 + 1 makes 10, which leaves no server with another method.
  EXPECT_EQ(by_method[MigrationMethod::MGN], 8);
  EXPECT_EQ(by_method[MigrationMethod::VMIE], 1);
  EXPECT_EQ(by_method[MigrationMethod::EC2], 1);
  // The run saves its results into the same project file and must carry the target over unchanged.
  EXPECT_EQ(done.target, chosen);
}

TEST_F(CliTest, OnlyRunsTheNamedServersAndReportsFailuresWithStatusOne) {
  prepare_project("plan.json");
  // A failure rate of 1 makes the outcome certain instead of a matter of chance. The --only list
  // is one argument with a space after the comma, so the names must be recognised without that
  // space.
  const CliResult run = cli({"run", "plan.json", "--speed", "400", "--failure-rate", "1", "--only",
                             "web-lb-01, dev-jenkins-01", "-o", "result.json"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("Summary: 2 server(s): 0 Migrated, 2 Failed, 0 Cancelled"), std::string::npos) << run.out;
  const MigrationProject result = MigrationProject::load(at("result.json"));
  for (const auto& server : result.servers) {
    const bool selected = server.hostname == "web-lb-01" || server.hostname == "dev-jenkins-01";
    EXPECT_EQ(server.state, selected ? ServerState::FAILED : ServerState::DISCOVERED) << server.hostname;
    // The run record is read only for the selected servers; the others never started, so nothing
    // here relies on them having one.
    if (selected) {
      EXPECT_FALSE(server.run->last_error.empty());
    }
  }
  // The input project is left as it was.
  EXPECT_EQ(MigrationProject::load(at("plan.json")).servers[0].state, ServerState::DISCOVERED);
}

TEST_F(CliTest, InterruptCancelsTheRunAndStillSavesTheResult) {
  prepare_project("plan.json");
  // Uses CliProcess directly because cli() returns only after the program has ended, which leaves
  // no moment to send a signal. The low speed keeps the migrations unfinished when the signal
  // arrives.
  CliProcess process(folder_, {"run", "plan.json", "--speed", "1"});
  // The signal must wait until the migrations have started. A SIGINT that comes before the program
  // handles it would end the process by default, giving status -1 and no saved result. The 20
  // seconds are an upper limit, not a fixed delay.
  ASSERT_TRUE(process.wait_for_output("Starting 10 migration(s)", 20));
  process.signal(SIGINT);
  const CliResult run = process.finish();
  // Status 1 also shows that the program ended by itself after handling the signal, since a
  // process killed by it would be reported as -1.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Cancelling all migrations"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("10 Cancelled"), std::string::npos) << run.out;
  for (const auto& server : MigrationProject::load(at("plan.json")).servers) {
    EXPECT_EQ(server.state, ServerState::CANCELLED) << server.hostname;
  }
}

TEST_F(CliTest, TargetOptionsWinOverThePreselection) {
  ASSERT_EQ(cli({"sample", "fleet.csv"}).status, 0);
  ASSERT_EQ(cli({"import", "fleet.csv", "-o", "plan.json"}).status, 0);
  // Writes the preselection to a second file, so that plan.json keeps an empty target for the last
  // part of this test.
  ASSERT_EQ(cli({"target", "plan.json", "--simulated", "-o", "preselected.json"}).status, 0);
  const TargetConfig preselected = MigrationProject::load(at("preselected.json")).target;
  EXPECT_FALSE(preselected.key_pair_name.empty());
  EXPECT_EQ(MigrationProject::load(at("plan.json")).target, TargetConfig{});  // -o leaves the input alone

  // Works on the saved preselection without --simulated: fields named by an option are replaced,
  // and the key pair, which is not named, must keep its stored value.
  const CliResult own = cli({"target", "preselected.json", "--region", "eu-west-1", "--vpc", "vpc-mine", "--subnet",
                             "subnet-mine", "--security-group", "sg-mine", "--role", "vmimport"});
  EXPECT_EQ(own.status, 0) << own.err;
  const TargetConfig target = MigrationProject::load(at("preselected.json")).target;
  EXPECT_EQ(target.region, "eu-west-1");
  EXPECT_EQ(target.vpc_id, "vpc-mine");
  EXPECT_EQ(target.vpc_name, "");  // the old VPC's name does not stick to another VPC
  EXPECT_EQ(target.subnet_id, "subnet-mine");
  EXPECT_EQ(target.subnet_name, "");
  EXPECT_EQ(target.security_group_id, "sg-mine");
  EXPECT_EQ(target.key_pair_name, preselected.key_pair_name);
  // The value of --role is stored as the instance profile name.
  EXPECT_EQ(target.instance_profile_name, "vmimport");
  EXPECT_NE(own.out.find("VPC:            vpc-mine\n"), std::string::npos) << own.out;

  // With --simulated, an explicit VPC that the account lacks still keeps its id.
  ASSERT_EQ(cli({"target", "plan.json", "--simulated", "--vpc", "vpc-elsewhere"}).status, 0);
  const TargetConfig elsewhere = MigrationProject::load(at("plan.json")).target;
  EXPECT_EQ(elsewhere.vpc_id, "vpc-elsewhere");
  // A subnet belongs to one VPC, so none can be preselected for a VPC the account lacks. A key
  // pair is not tied to a VPC and is still filled in.
  EXPECT_EQ(elsewhere.subnet_id, "");
  EXPECT_EQ(elsewhere.key_pair_name, preselected.key_pair_name);
}

TEST_F(CliTest, ValidateAndRunRefuseAnIncompleteTarget) {
  ASSERT_EQ(cli({"sample", "fleet.csv"}).status, 0);
  ASSERT_EQ(cli({"import", "fleet.csv", "-o", "plan.json"}).status, 0);
  const std::string before = file("plan.json");

  const CliResult validated = cli({"validate", "plan.json"});
  EXPECT_EQ(validated.status, 1);
  // Validate lists its findings on standard output, while run below reports the refusal on
  // standard error after "cannot start: ".
  EXPECT_NE(validated.out.find("Target configuration incomplete: vpc_id, subnet_id, security_group_id"),
            std::string::npos)
      << validated.out;
  // The bucket is asked for because the sample fleet plans one server with the VMIE method.
  EXPECT_NE(validated.out.find("VM Import/Export needs an S3 bucket"), std::string::npos) << validated.out;

  const CliResult run = cli({"run", "plan.json", "--speed", "400"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot start: Target configuration incomplete"), std::string::npos) << run.err;
  EXPECT_EQ(file("plan.json"), before);  // nothing written
}

// "evil/../acc-images" once passed validate and stored the image in bucket
// "evil" under "../acc-images/...": a name S3 would not take is refused where
// it is set, by validate and by run, with the rule it breaks.
TEST_F(CliTest, ABucketNameS3WouldNotTakeIsRefusedWithTheRuleItBreaks) {
  prepare_project("plan.json");
  const std::string before = file("plan.json");
  const CliResult set = cli({"target", "plan.json", "--bucket", "evil/../acc-images"});
  // A bad name given as an option is a refused argument, status 2. The same kind of name already
  // stored in a project makes validate and run end with status 1 further down.
  EXPECT_EQ(set.status, 2);
  EXPECT_NE(set.err.find("The S3 bucket name 'evil/../acc-images' may hold only lowercase letters, digits, dots and "
                         "hyphens; it holds '/'. The project was not changed."),
            std::string::npos)
      << set.err;
  EXPECT_EQ(file("plan.json"), before);

  // Saving through the model gets round the check in the target command, which is the way to
  // obtain a project file holding a name that the command would refuse.
  MigrationProject edited = MigrationProject::load(at("plan.json"));
  edited.target.import_bucket = "Acc-Images";  // edited by hand
  edited.save(at("plan.json"));
  const CliResult validated = cli({"validate", "plan.json"});
  EXPECT_EQ(validated.status, 1);
  EXPECT_NE(validated.out.find("The S3 bucket name 'Acc-Images' may hold only lowercase letters, digits, dots and "
                               "hyphens; it holds an uppercase letter ('A')."),
            std::string::npos)
      << validated.out;
  EXPECT_NE(validated.out.find("  Set it with: varnmoor-cli target plan.json --bucket NAME"), std::string::npos)
      << validated.out;
  // Read again after the edit, since the text taken at the start no longer matches the file that
  // run must leave alone.
  const std::string edited_text = file("plan.json");
  const CliResult run = cli({"run", "plan.json", "--speed", "400"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot start: The S3 bucket name 'Acc-Images'"), std::string::npos) << run.err;
  EXPECT_EQ(file("plan.json"), edited_text);
}

TEST_F(CliTest, ImportNeverWritesOverTheRunRecordsOfAProject) {
  write("fleet.csv", std::string(inventory::SAMPLE_CSV));
  ASSERT_EQ(cli({"import", "fleet.csv", "-o", "plan.json"}).status, 0);
  // A project no run has touched is written over, as before.
  ASSERT_EQ(cli({"import", "fleet.csv", "-o", "plan.json"}).status, 0);

  MigrationProject project = MigrationProject::load(at("plan.json"));
  // A freshly imported server has no run data, so one instance id on one server is enough to make
  // the project protected, and the message must count exactly 1.
  project.servers[2].run.edit().target_instance_ids = {"i-0123456789abcdef0"};
  project.save(at("plan.json"));
  const std::string with_run = file("plan.json");

  const CliResult again = cli({"import", "fleet.csv", "-o", "plan.json"});
  EXPECT_EQ(again.status, 2) << again.err;
  EXPECT_NE(again.err.find("cannot import over plan.json: it holds the run records of 1 server(s)"),
            std::string::npos)
      << again.err;
  EXPECT_EQ(file("plan.json"), with_run);
  // The refusal depends on the project already at the output path, not on the CSV, so the same
  // import into a new file succeeds.
  EXPECT_EQ(cli({"import", "fleet.csv", "-o", "fresh.json"}).status, 0);
}

TEST_F(CliTest, ImportPrintsWarningsAndExportRoundTrips) {
  write("damaged.csv",
        "hostname,server_type,cpus,disks,method,wave,priority,environment\r\n"
        "db-1,Physical,four,boot=50,/,VMIE,1,2,prod\r\n"
        ",Virtual,2,,MGN,1,1,test\r\n");
  const CliResult imported = cli({"import", "damaged.csv"});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.err.find("CSV: line 2: unquoted comma inside 'disks' shifted the row - repaired "
                              "automatically."),
            std::string::npos)
      << imported.err;
  EXPECT_NE(imported.err.find("CSV: line 2: non-numeric cpus='four'\n"), std::string::npos);
  // This warning depends on the repair: only when VMIE is back in the method column can the rule
  // for physical servers see it and switch to MGN.
  EXPECT_NE(imported.err.find("CSV: line 2: physical servers cannot use VM Import/Export, switching to MGN\n"),
            std::string::npos);
  EXPECT_NE(imported.err.find("CSV: line 3: missing hostname, generated 'server-003'\n"), std::string::npos);
  // Without -o the project goes to standard output, in the project file's form.
  write("from-stdout.json", imported.out);
  const MigrationProject project = MigrationProject::load(at("from-stdout.json"));
  ASSERT_EQ(project.servers.size(), 2u);
  EXPECT_EQ(project.servers[0].disks.at(0).mount, "/");
  EXPECT_EQ(project.to_text(), imported.out);  // exactly the house JSON form

  const CliResult exported = cli({"export", "from-stdout.json"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, inventory::to_csv_text(project.servers));
  ASSERT_EQ(cli({"export", "from-stdout.json", "-o", "again.csv"}).status, 0);
  EXPECT_EQ(file("again.csv"), exported.out);
  // Exported and imported again, the servers export to the same text (the
  // planned instance type is not an inventory column).
  EXPECT_EQ(inventory::to_csv_text(inventory::import_csv(at("again.csv").string()).servers), exported.out);
}

TEST_F(CliTest, BadInputGivesAClearMessageAndWritesNothing) {
  write("plan.json", "{\"name\": \"x\", \"servers\": []}");
  write("fleet.csv", std::string(inventory::SAMPLE_CSV));
  // The byte FC is "ü" in Latin-1 and cannot occur in UTF-8. The escape ends there because "n" is
  // not a hex digit; a letter from a to f in that place would be taken into it.
  write("latin1.csv", "hostname\nm\xFCnchen\n");
  write("header-only.csv", "hostname,ip_address\n");
  write("out.json", "previous content");
  // The message is a fragment searched for in standard error, not the full text. To add a case,
  // give out.json as the output wherever the command takes one, so that the check for an untouched
  // file means something.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"import", "missing.csv", "-o", "out.json"}, 2, "cannot open"},
      {{"import", "latin1.csv", "-o", "out.json"}, 2, "not UTF-8"},
      {{"import", "plan.json", "-o", "out.json"}, 2, "names no inventory column"},
      {{"import", "header-only.csv", "-o", "out.json"}, 1, "CSV: no data rows found"},
      {{"export", "fleet.csv", "-o", "out.json"}, 2, "cannot load project"},
      {{"export", "missing.json", "-o", "out.json"}, 2, "cannot open"},
      {{"target", "fleet.csv", "--simulated", "-o", "out.json"}, 2, "expected a project file"},
      {{"validate", "fleet.csv"}, 2, "cannot load project"},
      {{"run", "fleet.csv", "-o", "out.json"}, 2, "cannot load project"},
      {{"run", "plan.json", "-o", "out.json"}, 1, "No servers selected for migration."},
      {{"run", "plan.json", "--speed", "fast", "-o", "out.json"}, 2, "--speed must be a number"},
      {{"run", "plan.json", "--concurrency", "0", "-o", "out.json"}, 2, "--concurrency must be between 1"},
      {{"run", "plan.json", "--failure-rate", "2", "-o", "out.json"}, 2, "--failure-rate must be between 0"},
      {{"run", "plan.json", "--only", "nosuch", "-o", "out.json"}, 2, "not in the project: nosuch"},
      {{"run", "plan.json", "--bogus", "-o", "out.json"}, 2, "'run' has no option --bogus"},
      {{"run"}, 2, "'run' needs PROJECT"},
      {{"import", "a.csv", "b.csv", "-o", "out.json"}, 2, "got 'b.csv' as well"},
      {{"import", "fleet.csv", "-o"}, 2, "--output needs a value"},
      {{"right-size", "two", "4"}, 2, "CPUS must be a whole number"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{}, 2, "a command is needed"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& arg : c.args) joined += arg + " ";
    // Puts the arguments of the current case into each failure message, as the checks in the loop
    // are shared by all cases.
    SCOPED_TRACE(joined);
    const CliResult result = cli(c.args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("{"), std::string::npos) << "no project on standard output";
    // Checked after each case, not once at the end, so that an unwanted write is reported for the
    // command that made it.
    EXPECT_EQ(file("out.json"), "previous content");
  }
  // No temporary files are left behind either.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

TEST_F(CliTest, RightSizeHelpAndVersion) {
  const CliResult sized = cli({"right-size", "2", "8", "--disk-gb", "100"});
  EXPECT_EQ(sized.status, 0) << sized.err;
  // Compares the whole text, so the column alignment, the description and the price are all fixed
  // here and a change to any of them needs this test updated.
  EXPECT_EQ(sized.out,
            "Instance type:    m6i.large\n"
            "Size:             m6i.large (2 vCPU / 8 GiB - general purpose (Intel Ice Lake))\n"
            "Monthly estimate: 78.08 USD\n");
  // 2 CPUs and 8 GiB fill an m6i.large exactly. With a headroom of 1.25 the need is 2.5 vCPU and
  // 10 GiB, which calls for the next size up.
  EXPECT_NE(cli({"right-size", "2", "8", "--headroom", "1.25"}).out.find("m6i.xlarge"), std::string::npos);

  const CliResult help = cli({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"sample", "import", "export", "target", "validate", "run", "right-size"}) {
    // The spaces around the name keep a short one such as "run" from matching inside another word
    // of the help text.
    EXPECT_NE(help.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    // Help must work without the command's required arguments; "run" alone is otherwise refused
    // with status 2.
    const CliResult command_help = cli({command, "--help"});
    EXPECT_EQ(command_help.status, 0) << command;
    EXPECT_TRUE(command_help.out.starts_with(std::string("Usage: varnmoor-cli ") + command)) << command_help.out;
  }
  const CliResult version = cli({"--version"});
  EXPECT_EQ(version.status, 0);
  // The product's one version, which the window shows too.
  EXPECT_EQ(version.out, std::string("varnmoor-cli ") + product_version() + "\n");
  // Fixes the number itself, since the comparison above would follow any change of
  // product_version(). Raising the version means editing this line too.
  EXPECT_STREQ(product_version(), "1.0");

  // Without a file name the sample goes to standard output, with the same text that the first test
  // finds in the file.
  const CliResult sample = cli({"sample"});
  EXPECT_EQ(sample.out, inventory::SAMPLE_CSV);
}

}  // namespace
}  // namespace varnmoor::cli_test
