// Live runs that survive a crash: varnmoor-cli against the loopback endpoint
// over HTTPS, killed with SIGKILL right after the account answered a creating
// request (or with that answer lost on the way), then run again. The second run
// resumes and finishes, and the account created nothing twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "live_cli_fixture.h"
#include "orchestrator/project_lock.h"

namespace varnmoor::cli_test {
namespace {

constexpr const char* MGN_HOST = "erp-app-01";

struct CrashPoint {
  const char* name;
  const char* operation;  // the request whose answer the crash follows
  bool lose_answer;       // the connection drops after the account acted, instead of a kill
  int after = 0;          // the crash follows the (after + 1)-th such answer
  bool forget_upload = false;  // the upload id never reached the disk (killed right after it was made)
};

void PrintTo(const CrashPoint& point, std::ostream* out) { *out << point.name; }

// The disk image of the upload rows: eight parts of 8 MiB, two sent at once.
constexpr std::size_t LARGE_IMAGE_BYTES = std::size_t{64} << 20;
constexpr std::size_t PART_BYTES = std::size_t{8} << 20;
constexpr int PARTS_AT_ONCE = 2;
constexpr const char* IMAGE_KEY = "vmie/win-sql-01-10.20.1.32/disk.vmdk";  // the VM Import/Export server's own

class CrashCliTest : public LiveCliTest {
 protected:
  static void SetUpTestSuite() { reference_histories_.clear(); }

  // The sample fleet cut to one server of each method.
  void prepare_mixed_fleet(std::size_t image_bytes = std::size_t{1} << 20) {
    prepare_live_project("fleet.json", image_bytes);
    MigrationProject project = MigrationProject::load(at("fleet.json"));
    std::erase_if(project.servers, [](const SourceServer& server) {
      return server.hostname != MGN_HOST && server.hostname != VMIE_HOST && server.hostname != REBUILD_HOST;
    });
    ASSERT_EQ(project.servers.size(), 3u);
    project.save(at("fleet.json"));
    endpoint_.register_agents({MGN_HOST}, 1);
  }

  std::vector<std::string> run_args() const {
    return live({"run", "fleet.json", "--live", "--yes", "--poll-interval", "1", "--upload-parts",
                 std::to_string(PARTS_AT_ONCE)});
  }

  // Every server's states in order, as its history records them.
  static std::map<std::string, std::vector<std::string>> histories(const MigrationProject& project) {
    std::map<std::string, std::vector<std::string>> states;
    for (const auto& server : project.servers) {
      for (const Json& entry : server.run->history) states[server.hostname].push_back(entry.value("state", ""));
    }
    return states;
  }

  // What a run that nothing interrupted records; taken once.
  std::map<std::string, std::vector<std::string>> reference_histories() {
    if (reference_histories_.empty()) {
      prepare_mixed_fleet();
      const CliResult run = cli(run_args());
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      reference_histories_ = histories(MigrationProject::load(at("fleet.json")));
    }
    return reference_histories_;
  }

  static std::map<std::string, std::vector<std::string>> reference_histories_;
};

std::map<std::string, std::vector<std::string>> CrashCliTest::reference_histories_;

class CrashTable : public CrashCliTest, public ::testing::WithParamInterface<CrashPoint> {};

TEST_P(CrashTable, RunAgainFinishesEveryServerWithNothingCreatedTwice) {
  const CrashPoint& row = GetParam();
  const auto reference = reference_histories();
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  const bool upload_row = std::string_view(row.operation).find("Multipart") != std::string_view::npos ||
                          std::string_view(row.operation) == "UploadPart";
  const std::size_t image_bytes = upload_row ? LARGE_IMAGE_BYTES : std::size_t{1} << 20;
  prepare_mixed_fleet(image_bytes);

  if (row.lose_answer) {
    endpoint_.lose_next_answer(row.operation);
    const CliResult first = cli(run_args());
    EXPECT_EQ(endpoint_.counts().faults["lost_answer"], 1) << "the answer was never lost";
  } else {
    const int hold = endpoint_.hold(row.operation, row.after);
    CliProcess process(folder_, run_args(), ENVIRONMENT_CREDENTIALS);
    endpoint_.wait_for_hold(hold);
    process.signal(SIGKILL);
    process.finish();
    endpoint_.release_hold(/*serve_waiting=*/false);
  }
  if (row.forget_upload) {
    MigrationProject left = MigrationProject::load(at("fleet.json"));
    for (auto& server : left.servers) server.run.edit().image_upload.reset();
    left.save(at("fleet.json"));
  }
  if (std::string_view(row.operation) == "UploadPart") {
    // What the account holds of the interrupted upload, and how it is known to be this project's.
    const CliResult listed = cli(live({"resources", "fleet.json", "--live", "--json"}));
    ASSERT_EQ(listed.status, 0) << listed.err;
    const Json listing = parse_json(listed.out);
    std::vector<std::string> uploads;
    for (const Json& r : listing["resources"]) {
      if (r["kind"] == "multipart upload") uploads.push_back(r["server"].get<std::string>() + " by " + r["found_by"].get<std::string>());
    }
    EXPECT_EQ(uploads, std::vector<std::string>{std::string(VMIE_HOST) + (row.forget_upload ? " by name" : " by record")});
  }

  const auto all_migrated = [&] {
    const auto servers = MigrationProject::load(at("fleet.json")).servers;
    return std::all_of(servers.begin(), servers.end(),
                       [](const SourceServer& server) { return server.state == ServerState::COMPLETED; });
  };
  // A lost answer may cost the first run nothing: its retry adopts what the request made.
  if (!row.lose_answer || !all_migrated()) {
    const CliResult second = cli(run_args());
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("resuming at "), std::string::npos) << second.out;
  }
  const MigrationProject saved = MigrationProject::load(at("fleet.json"));
  for (const auto& server : saved.servers) EXPECT_EQ(server.state, ServerState::COMPLETED) << server.hostname;

  // One of everything, per server.
  EXPECT_EQ(endpoint_.created("launches", VMIE_HOST), 1);
  EXPECT_EQ(endpoint_.created("launches", REBUILD_HOST), 1);
  EXPECT_EQ(endpoint_.created("import_tasks", VMIE_HOST), 1);
  EXPECT_EQ(endpoint_.created("test_jobs", MGN_HOST), 1);
  EXPECT_EQ(endpoint_.created("cutover_jobs", MGN_HOST), 1);
  const auto servers = by_host(saved);
  EXPECT_EQ(servers.at(MGN_HOST).run->mgn_job_ids.size(), 2u) << "the test job and the cutover job, once each";
  EXPECT_EQ(servers.at(VMIE_HOST).run->target_instance_ids.size(), 1u);
  EXPECT_EQ(servers.at(REBUILD_HOST).run->target_instance_ids.size(), 1u);
  // One upload; nothing sent twice but the parts in flight at the kill.
  EXPECT_EQ(endpoint_.created("multipart_uploads", IMAGE_KEY), image_bytes > PART_BYTES ? 1 : 0);
  const long uploaded = endpoint_.created()["uploaded_bytes"].value("total", 0L);
  EXPECT_GE(uploaded, static_cast<long>(image_bytes));
  EXPECT_LE(uploaded, static_cast<long>(image_bytes + (row.lose_answer ? 0 : PARTS_AT_ONCE * PART_BYTES)));

  // The records read as an uninterrupted run's, ids aside.
  EXPECT_EQ(histories(saved), reference);
}

INSTANTIATE_TEST_SUITE_P(
    KillsAndLostAnswers, CrashTable,
    ::testing::Values(CrashPoint{"KilledAfterCreateMultipartUpload", "CreateMultipartUpload", false},
                      CrashPoint{"KilledAfterHalfTheParts", "UploadPart", false, 3},
                      CrashPoint{"KilledAfterHalfThePartsBeforeTheUploadWasRecorded", "UploadPart", false, 3, true},
                      CrashPoint{"KilledAfterCompleteMultipartUpload", "CompleteMultipartUpload", false},
                      CrashPoint{"CreateMultipartUploadAnswerLost", "CreateMultipartUpload", true},
                      CrashPoint{"KilledAfterImportImage", "ImportImage", false},
                      CrashPoint{"KilledAfterRunInstances", "RunInstances", false},
                      CrashPoint{"KilledAfterStartReplication", "StartReplication", false},
                      CrashPoint{"KilledAfterStartTest", "StartTest", false},
                      CrashPoint{"KilledAfterStartCutover", "StartCutover", false},
                      CrashPoint{"ImportImageAnswerLost", "ImportImage", true},
                      CrashPoint{"RunInstancesAnswerLost", "RunInstances", true},
                      CrashPoint{"StartTestAnswerLost", "StartTest", true},
                      CrashPoint{"StartCutoverAnswerLost", "StartCutover", true}),
    [](const ::testing::TestParamInfo<CrashPoint>& info) { return std::string(info.param.name); });

// Ctrl-C, then the same command again: the cancelled servers resume and finish.
TEST_F(CrashCliTest, CancelThenRunAgainResumesTheCancelledServers) {
  prepare_mixed_fleet();
  endpoint_.configure({{"import_polls", 100000}, {"instance_pending_polls", 100000}});
  CliProcess process(folder_, run_args(), ENVIRONMENT_CREDENTIALS);
  // The rebuild's instance then stays pending and the import never ends: both wait.
  ASSERT_TRUE(process.wait_for_output("launched instance", 120));
  ASSERT_TRUE(process.wait_for_output("import task import-", 120));
  process.signal(SIGINT);
  const CliResult first = process.finish_within(120);
  EXPECT_EQ(first.status, 1) << first.err;
  const auto cancelled = by_host(MigrationProject::load(at("fleet.json")));
  EXPECT_EQ(cancelled.at(REBUILD_HOST).state, ServerState::CANCELLED);
  EXPECT_EQ(cancelled.at(VMIE_HOST).state, ServerState::CANCELLED);
  EXPECT_EQ(cancelled.at(REBUILD_HOST).run->target_instance_ids.size(), 1u) << "the launched instance is on record";

  endpoint_.configure({{"import_polls", 1}, {"instance_pending_polls", 1}});
  const CliResult second = cli(run_args());
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.out.find(std::string("[") + REBUILD_HOST + "] resuming at Cutover running"), std::string::npos)
      << second.out;
  for (const auto& server : MigrationProject::load(at("fleet.json")).servers) {
    EXPECT_EQ(server.state, ServerState::COMPLETED) << server.hostname;
  }
  EXPECT_EQ(endpoint_.created("launches", REBUILD_HOST), 1);
  EXPECT_EQ(endpoint_.created("launches", VMIE_HOST), 1);
  EXPECT_EQ(endpoint_.created("import_tasks", VMIE_HOST), 1);

  // A live run of a migrated fleet migrates nothing again unless named.
  const CliResult third = cli(run_args());
  EXPECT_NE(third.err.find("Skipping 3 server(s) already migrated"), std::string::npos) << third.err;
  EXPECT_EQ(endpoint_.created("launches", REBUILD_HOST), 1);
}

// A run killed between compactions leaves its newest records in the journal
// alone: every command that loads the project applies it and says so, a
// journal of a newer version is refused with both files left as they were, and
// the next run resumes from the journal and folds it in, leaving none.
TEST_F(CrashCliTest, AKilledRunLeavesAJournalThatEveryCommandApplies) {
  prepare_mixed_fleet();
  const int hold = endpoint_.hold("StartCutover", 0);
  {
    CliProcess process(folder_, run_args(), ENVIRONMENT_CREDENTIALS);
    endpoint_.wait_for_hold(hold);
    process.signal(SIGKILL);
    process.finish();
  }
  endpoint_.release_hold(/*serve_waiting=*/false);

  const fs::path journal = at("fleet.json.journal");
  ASSERT_TRUE(fs::exists(journal)) << "the kill came between compactions";
  const std::string journal_text = read_file(journal);
  const std::string project_text = read_file(at("fleet.json"));
  const auto file_alone = by_host(MigrationProject::from_dict(parse_json(project_text)));
  const auto loaded = by_host(MigrationProject::load(at("fleet.json")));
  EXPECT_LT(file_alone.at(MGN_HOST).run->mgn_job_ids.size(), loaded.at(MGN_HOST).run->mgn_job_ids.size())
      << "the test job's id is in the journal only";

  const std::string applied = "applied " + std::to_string(std::count(journal_text.begin(), journal_text.end(), '\n')) +
                              " record(s) from the run journal fleet.json.journal";
  const std::vector<std::vector<std::string>> commands{{"plan", "fleet.json"},
                                                       {"validate", "fleet.json"},
                                                       {"report", "fleet.json"},
                                                       live({"resources", "fleet.json", "--live", "--json"})};
  for (const auto& command : commands) {
    const CliResult result = cli(command);
    EXPECT_NE(result.err.find(applied), std::string::npos) << command[0] << ": " << result.err;
  }

  std::string newer = journal_text;
  newer.replace(newer.rfind("{\"journal\":1,"), 12, "{\"journal\":9");
  write("fleet.json.journal", newer);
  const long requests = endpoint_.counts().requests();
  for (const auto& command : {std::vector<std::string>{"report", "fleet.json"}, run_args()}) {
    const CliResult refused = cli(command);
    EXPECT_NE(refused.status, 0) << command[0];
    EXPECT_NE(refused.err.find("was written by a newer version of Varnmoor"), std::string::npos)
        << command[0] << ": " << refused.err;
  }
  EXPECT_EQ(endpoint_.counts().requests(), requests) << "the refused run sent nothing";
  EXPECT_EQ(read_file(journal), newer);
  EXPECT_EQ(read_file(at("fleet.json")), project_text);

  write("fleet.json.journal", journal_text);
  const CliResult resumed = cli(run_args());
  ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_FALSE(fs::exists(journal)) << "the run's end folds the journal into the project";
  EXPECT_EQ(endpoint_.created("test_jobs", MGN_HOST), 1) << "the journal's test job was resumed, not made again";
  for (const auto& server : MigrationProject::load(at("fleet.json")).servers) {
    EXPECT_EQ(server.state, ServerState::COMPLETED) << server.hostname;
  }
}

// A second run on the same project is refused before it sends anything; the
// lock a killed run left behind blocks nobody.
TEST_F(CrashCliTest, OneRunPerProject) {
  prepare_mixed_fleet();
  const std::string before = read_file(at("fleet.json"));
  {
    const ProjectLock held(at("fleet.json"));
    const CliResult refused = cli(run_args());
    EXPECT_EQ(refused.status, 1);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_NE(refused.err.find("project is being run by process " + std::to_string(getpid()) + " on " + host),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(endpoint_.counts().requests(), 0);
    EXPECT_EQ(read_file(at("fleet.json")), before);
  }
  write("fleet.json.lock", "999999 ghost-host\n");  // as a killed run leaves it
  const CliResult run = cli(run_args());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(fs::exists(at("fleet.json.lock")));
}

}  // namespace
}  // namespace varnmoor::cli_test
