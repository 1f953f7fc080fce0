// Wave by wave from the command line, on the simulated account: --wave on
// run, plan, report and status, the status of a project in every standing,
// and plan edits with `set`.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "models/project.h"
#include "orchestrator/project_lock.h"
#include "util/json.h"

namespace varnmoor::cli_test {
namespace {

// In the order of the sample project's servers. The tests compare whole vectors, so this order
// matters: hosts_in() returns its hosts in it.
const std::vector<std::string> SAMPLE_HOSTS = {"erp-app-01", "erp-db-01",   "erp-db-02",  "web-lb-01",     "web-app-01",
                                               "web-app-02", "win-file-01", "win-sql-01", "legacy-aix-01", "dev-jenkins-01"};

// The sample hosts named in `text`.
std::vector<std::string> hosts_in(const std::string& text) {
  std::vector<std::string> hosts;
  // Walks the list and not the text, so the result has each host once and in sample order, however
  // often or in whatever order the text names it. No sample name is contained in another, so a
  // plain search cannot mistake one for the other.
  for (const auto& host : SAMPLE_HOSTS) {
    if (text.find(host) != std::string::npos) hosts.push_back(host);
  }
  return hosts;
}

class WavesCliTest : public CliTest {
 protected:
  // The hosts a command worked on, read from what it left: the servers a run
  // changed, the hosts the plan, report or status shows.
  std::vector<std::string> worked_on(const std::string& command, const CliResult& result) const {
    // A run is judged by the plan it saved, not by its output: any state other than DISCOVERED
    // means the server was touched, even if it then failed.
    if (command == "run") {
      std::vector<std::string> hosts;
      for (const auto& server : MigrationProject::load(at("plan.json")).servers) {
        if (server.state != ServerState::DISCOVERED) hosts.push_back(server.hostname);
      }
      return hosts;
    }
    // The report is read from the path command_line() gave it; plan and status print theirs.
    return hosts_in(command == "report" ? file("report.html") : result.out);
  }

  std::vector<std::string> command_line(const std::string& command, const std::vector<std::string>& selection) const {
    std::vector<std::string> args{command, "plan.json"};
    // Only run gets the speed and concurrency options, and only report an output path. The other
    // commands get just the plan and the selection.
    if (command == "run") args.insert(args.end(), {"--speed", "400", "--concurrency", "5"});
    if (command == "report") args.insert(args.end(), {"-o", at("report.html").string()});
    args.insert(args.end(), selection.begin(), selection.end());
    return args;
  }
};

TEST_F(WavesCliTest, EveryCommandTakesTheServersOfTheWavesNamed) {
  struct Case {
    const char* name;
    std::vector<std::string> selection;
    std::vector<std::string> hosts;  // in the sample's order
  };
  // The second case names the waves as 4,1 yet expects the hosts in project order. In the third,
  // erp-app-01 is not in wave 3, so only win-sql-01 meets both conditions.
  const Case cases[] = {
      {"one wave", {"--wave", "2"}, {"web-lb-01", "web-app-01", "web-app-02"}},
      {"several waves", {"--wave", "4,1"}, {"erp-app-01", "erp-db-01", "erp-db-02", "legacy-aix-01"}},
      {"with --only: those of both", {"--wave", "3", "--only", "win-sql-01,erp-app-01"}, {"win-sql-01"}},
  };
  for (const char* command : {"run", "plan", "report", "status"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      // Clears what the previous pass left, since worked_on() reads these files: an old
      // report.html could otherwise pass for the output of a command that wrote none. Removing a
      // file that is not there is no error.
      for (const char* name : {"fleet.csv", "plan.json", "report.html"}) fs::remove(at(name));
      prepare_project("plan.json");
      const CliResult result = cli(command_line(command, c.selection));
      ASSERT_EQ(result.status, 0) << result.out << result.err;
      EXPECT_EQ(worked_on(command, result), c.hosts) << result.out;
    }
  }
}

TEST_F(WavesCliTest, AWaveNoServerIsInIsRefusedNamingTheProjectsWaves) {
  prepare_project("plan.json");
  const std::string before = file("plan.json");
  for (const char* command : {"run", "plan", "report", "status", "set"}) {
    SCOPED_TRACE(command);
    // Wave 2 exists and wave 9 does not: one unknown wave refuses the whole selection, and the
    // message names only that one.
    std::vector<std::string> args = command_line(command, {"--wave", "2,9"});
    // Without a change to make, set has an error of its own, so it is given one to let the wave be
    // the only fault.
    if (std::string(command) == "set") args.insert(args.end(), {"--to-wave", "1"});
    const CliResult result = cli(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("varnmoor-cli: --wave names wave(s) no server of the project is in: 9; the project's "
                              "waves are 1, 2, 3, 4 and 5\n"),
              std::string::npos)
        << result.err;
    // The file must stay the same byte for byte, also for run and set, which write to it when they
    // succeed.
    EXPECT_EQ(file("plan.json"), before);
  }
}

// The text with every run of blanks made one: what a line says, whatever the column widths.
std::string single_spaced(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Only blanks are merged, so line ends stay where they are. An indent shrinks to one blank,
    // which is why the expected server lines below begin with one.
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// A project with a server in every standing, the held ones as a run that
// stopped after a phase leaves them.
void write_every_standing(const fs::path& path) {
  struct Standing {
    const char* host;
    int wave;
    ServerState state;
    std::optional<Phase> held;
    const char* error;
  };
  // synced-01 and held-sync-01 share the state REPLICATION_READY and differ only in the hold,
  // which turns "in sync" into "awaiting test". killed-01 is in TESTING with neither hold nor
  // error, and so counts as interrupted. Changing a row changes the counts the status test
  // expects.
  const Standing standings[] = {
      {"planned-01", 1, ServerState::PLANNED, std::nullopt, ""},
      {"syncing-01", 1, ServerState::REPLICATING, std::nullopt, ""},
      {"synced-01", 1, ServerState::REPLICATION_READY, std::nullopt, ""},
      {"held-sync-01", 1, ServerState::REPLICATION_READY, Phase::REPLICATION, ""},
      {"held-test-01", 2, ServerState::TEST_PASSED, Phase::TEST, ""},
      {"held-cut-01", 2, ServerState::CUTOVER_FINALIZING, Phase::CUTOVER, ""},
      {"done-01", 2, ServerState::COMPLETED, std::nullopt, ""},
      {"broken-01", 3, ServerState::FAILED, std::nullopt, "ImportImage failed: [InvalidParameter] no such bucket"},
      {"stopped-01", 3, ServerState::CANCELLED, std::nullopt, ""},
      {"killed-01", 3, ServerState::TESTING, std::nullopt, ""},
  };
  MigrationProject project;
  project.name = "standings";
  for (const Standing& standing : standings) {
    // No method is set here; the status lines below expect the default, MGN.
    SourceServer server;
    server.hostname = standing.host;
    server.ip_address = "127.0.0.1";
    server.wave = standing.wave;
    server.record(standing.state);
    server.run.edit().held_after = standing.held;
    server.run.edit().last_error = standing.error;
    project.servers.push_back(server);
  }
  project.save(path);
}

TEST_F(WavesCliTest, StatusShowsEachWaveAndServerAsTextAndJson) {
  write_every_standing(at("standings.json"));
  const CliResult text = cli({"status", "standings.json"});
  ASSERT_EQ(text.status, 0) << text.err;
  const std::string shown = single_spaced(text.out);
  // The counts follow from the table: wave 3 has broken-01 as failed, while stopped-01 and
  // killed-01 together make "2 cancelled or interrupted". Each line is searched for by itself, so
  // their order is not checked.
  for (const char* line : {
           "Status of standings: 10 server(s) in 3 wave(s)\n",
           "Wave 1: 4 server(s): 1 not started, 1 replicating, 1 in sync, 1 awaiting test\n",
           "Wave 2: 3 server(s): 1 awaiting cutover, 1 awaiting finalize, 1 migrated\n",
           "Wave 3: 3 server(s): 1 failed, 2 cancelled or interrupted\n",
           " held-sync-01 MGN Replication in sync (awaiting test) test\n",
           " held-test-01 MGN Test passed (awaiting cutover) cutover\n",
           " held-cut-01 MGN Cutover finalizing (awaiting finalize) finalize\n",
           " broken-01 MGN Failed mend the error, run again ImportImage failed: [InvalidParameter] no such bucket\n",
           " killed-01 MGN Test launch running resume: run again\n",
       }) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << text.out;
  }

  const CliResult json = cli({"status", "standings.json", "--json", "--wave", "2,3"});
  ASSERT_EQ(json.status, 0) << json.err;
  const Json status = parse_json(json.out);
  // Three servers in wave 2 and three in wave 3; the total covers the selection, not the project's
  // ten. Index 0 below is therefore wave 2.
  EXPECT_EQ(status["servers"], 6);
  ASSERT_EQ(status["waves"].size(), 2u);
  EXPECT_EQ(status["waves"][0]["wave"], 2);
  EXPECT_EQ(status["waves"][0]["counts"]["awaiting finalize"], 1);
  EXPECT_EQ(status["waves"][1]["counts"]["cancelled or interrupted"], 2);
  // Keyed by host name so that the checks do not depend on the order of servers within a wave.
  // at() throws when a row is missing, which fails the test instead of adding an empty row.
  std::map<std::string, Json> rows;
  for (const Json& wave : status["waves"]) {
    for (const Json& row : wave["servers"]) rows[row["hostname"].get<std::string>()] = row;
  }
  EXPECT_EQ(rows.at("held-cut-01")["standing"], "awaiting finalize");
  EXPECT_EQ(rows.at("held-cut-01")["next"], "finalize");
  EXPECT_EQ(rows.at("broken-01")["last_error"], "ImportImage failed: [InvalidParameter] no such bucket");
  EXPECT_EQ(rows.at("stopped-01")["state"], "Cancelled");
  EXPECT_FALSE(rows.count("planned-01"));
}

// --- set

class SetCliTest : public CliTest {
 protected:
  // The sample project after a run of wave 1, with keys of another version in
  // the file and in a server: a file whose every other byte must survive.
  void SetUp() override {
    CliTest::SetUp();
    prepare_project("plan.json");
    // Running wave 1 first puts run records in the plan, so the tests also show that set leaves
    // those alone.
    ASSERT_EQ(cli({"run", "plan.json", "--speed", "400", "--concurrency", "5", "--wave", "1"}).status, 0);
    Json map = parse_json(file("plan.json"));
    map["x_future"] = {{"kept", true}};
    map["servers"][3]["x_owner"] = "web team";
    // A type that differs from the m6i.xlarge expected of right-sizing, so that case has a change
    // to make on both servers.
    for (const int index : {3, 9}) map["servers"][index]["target_instance_type"] = "t3.micro";  // web-lb-01, dev-jenkins-01
    // The base is itself written by dump_json(), as expected() writes its result, so the two can
    // be compared as text without differences of layout.
    base_ = dump_json(map);
    write("plan.json", base_);
  }

  // The base file with `edit` made to its servers' maps and the time of the
  // save `after` names: what set must have written.
  std::string expected(const std::function<void(std::map<std::string, Json*>&)>& edit, const std::string& after) {
    // Starts from the base and not from the saved file, so any change set made beyond the edit
    // shows up as a difference.
    Json map = parse_json(base_);
    std::map<std::string, Json*> by_host;
    // The pointers lead into map itself, so the edit changes the document dumped below. They hold
    // as long as the edit adds or removes no servers.
    for (Json& server : map["servers"]) by_host[server["hostname"].get<std::string>()] = &server;
    edit(by_host);
    // The time of the save cannot be known beforehand, so it alone is taken from the file under
    // test.
    map["updated"] = parse_json(after)["updated"];
    return dump_json(map);
  }

  // The exact text of the plan before set; each test writes it back, and a refused command must
  // leave it unchanged.
  std::string base_;
};

TEST_F(SetCliTest, ChangesOnlyThePlanFieldsAskedOfTheServersNamed) {
  using Servers = std::map<std::string, Json*>;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // found in standard error; "" for none at all
    std::function<void(Servers&)> edit;  // null: the file is not written
  };
  // Status 0 means every named server was changed, 1 that at least one was refused, and 2 that the
  // command itself was wrong. A status of 1 does not settle whether the file is written: the VMIE
  // case still saves erp-app-01, while the AMI case changes no server and writes nothing.
  const Case cases[] = {
      {"a wave to another wave and priority",
       {"--wave", "2", "--to-wave", "7", "--priority", "1"},
       0,
       "Set 3 server(s) to wave 7\nSet 3 server(s) to priority 1\n",
       "",
       [](Servers& s) {
         // Wave 7 is new to the project: --to-wave may name a wave that has no servers yet,
         // whereas --wave may not.
         for (const char* host : {"web-lb-01", "web-app-01", "web-app-02"}) {
           (*s[host])["wave"] = 7;
           (*s[host])["priority"] = 1;
         }
       }},
      {"VM Import/Export refused for the physical server only",
       {"--only", "erp-app-01,win-file-01", "--method", "VMIE"},
       1,
       "Set method VMIE on 1 server(s)\n",
       "win-file-01: physical servers cannot use VM Import/Export - left on MGN\n",
       [](Servers& s) { (*s["erp-app-01"])["method"] = "VMIE"; }},
      {"right-sizing when asked",
       {"--only", "web-lb-01,dev-jenkins-01", "--right-size"},
       0,
       "Right-sized 2 server(s) to the smallest m6i/m5/m7i/r6i/r5 type that fits CPU + RAM\n",
       "",
       [](Servers& s) {
         (*s["web-lb-01"])["target_instance_type"] = "m6i.xlarge";
         (*s["dev-jenkins-01"])["target_instance_type"] = "m6i.xlarge";
       }},
      {"an instance type, the rebuild's AMI and an image",
       {"--only", "legacy-aix-01", "--instance-type", "c5.2xlarge", "--ami", "ami-0aa11bb22cc33dd44", "--image",
        "/exports/aix.vhd"},
       0,
       "Set 1 server(s) to c5.2xlarge (8 vCPU / 16 GiB)\nSet the rebuild AMI ami-0aa11bb22cc33dd44 on 1 "
       "server(s)\nSet the disk image /exports/aix.vhd on 1 server(s)\n",
       "",
       [](Servers& s) {
         Json& aix = *s["legacy-aix-01"];
         aix["target_instance_type"] = "c5.2xlarge";
         aix["ami_id"] = "ami-0aa11bb22cc33dd44";
         aix["image_path"] = "/exports/aix.vhd";
         // No option asks for this key: setting the image also sets its format, here VHD for a
         // path ending in .vhd.
         aix["image_format"] = "VHD";
       }},
      {"the launch fields of a server, and back to the project's",
       {"--only", "web-lb-01", "--subnet", "subnet-0aa11bb22cc33dd44", "--security-groups", "sg-12345678;sg-87654321",
        "--check-ports", "443", "--login-user", "ops"},
       0,
       "Set the subnet subnet-0aa11bb22cc33dd44 on 1 server(s)\nSet the security groups sg-12345678;sg-87654321 on 1 "
       "server(s)\nSet the check ports 443 on 1 server(s)\nSet the login user ops on 1 server(s)\n",
       "",
       [](Servers& s) {
         Json& web = *s["web-lb-01"];
         const Json owner = web["x_owner"];  // a key this version does not know stays last
         // The keys keep the order they were added in, and the comparison is of text. Left in
         // place, x_owner would stand before the new keys and the case would fail. Its value was
         // copied first because erase() destroys it.
         web.erase("x_owner");
         // The new keys are added in the order the file has them, not that of the options, where
         // the login user comes last.
         web["login_user"] = "ops";
         web["target_subnet_id"] = "subnet-0aa11bb22cc33dd44";
         web["target_security_group_ids"] = Json::array({"sg-12345678", "sg-87654321"});
         web["check_ports"] = Json::array({443});
         web["x_owner"] = owner;
       }},
      {"an AMI refused everywhere writes nothing",
       {"--wave", "1", "--ami", "ami-0aa11bb22cc33dd44"},
       1,
       "Set the rebuild AMI ami-0aa11bb22cc33dd44 on 0 server(s)\n",
       "erp-app-01: only a rebuild (EC2) launches from an AMI of the plan - MGN left as it is\n",
       nullptr},
      {"a value that is no wave", {"--only", "erp-app-01", "--to-wave", "x"}, 2, "",
       "varnmoor-cli: --to-wave takes a whole number, not 'x'\n", nullptr},
      {"no servers named", {"--to-wave", "1"}, 2, "",
       "varnmoor-cli: name the servers to change with --only HOST,... or --wave N\n", nullptr},
      {"nothing to set", {"--wave", "1"}, 2, "",
       "varnmoor-cli: nothing to set: give at least one of --to-wave, --priority, --method, --instance-type, "
       "--right-size, --ami, --image, --subnet, --security-groups, --check-ports, --login-user\n",
       nullptr},
      {"a host the project lacks", {"--only", "nope", "--priority", "2"}, 2, "",
       "varnmoor-cli: --only names host(s) not in the project: nope\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the base again, so none sees the changes of the one before.
    write("plan.json", base_);
    std::vector<std::string> args{"set", "plan.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult result = cli(args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
    // An empty text would be found in any output, so "no error" needs a comparison of its own.
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
    const std::string after = file("plan.json");
    // With no edit the whole file must equal the base, its save time included, which shows that it
    // was not even rewritten with the same content.
    if (!c.edit) {
      EXPECT_EQ(after, base_);
      continue;
    }
    EXPECT_EQ(after, expected(c.edit, after));
  }
}

TEST_F(SetCliTest, IsRefusedWhileARunHoldsTheProject) {
  write("plan.json", base_);
  // The lock is a named object so that it lives until the end of the test; an unnamed temporary
  // would be destroyed before set is called.
  const ProjectLock held(at("plan.json"));
  const CliResult result = cli({"set", "plan.json", "--wave", "2", "--to-wave", "3"});
  // Status 1 and not 2: the command is well formed, but the project is in use.
  EXPECT_EQ(result.status, 1);
  // The text stops before the process number, which differs from run to run.
  EXPECT_NE(result.err.find("varnmoor-cli: cannot change the plan: project is being run by process "),
            std::string::npos)
      << result.err;
  EXPECT_EQ(file("plan.json"), base_);
}

}  // namespace
}  // namespace varnmoor::cli_test
