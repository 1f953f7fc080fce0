// Interrupted runs resumed on a fresh simulated account, as every run builds
// its own: the account knows of the interrupted run only what the server's
// record says, and the resumed steps adopt what that run made.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "run_fixture.h"

namespace varnmoor {
namespace {

using namespace testing;

// Cancels the run at the nth time it reaches the named point, as the
// operator's Ctrl-C does. The "answer of" points cancel right after the
// account acted, so the request's answer never reaches the record (a kill).
class CancellingAccount : public SimulatedAWS {
 public:
  CancellingAccount(std::string point, int nth)
      : SimulatedAWS(valid_credentials(), {.speed = 100000.0, .latency_scale = 0.0}), point_(std::move(point)),
        remaining_(nth) {}

  JobInfo mgn_wait_for_job(const std::string& id, const ProgressCallback& on_progress, double timeout) override {
    stop_at("launch job");
    return SimulatedAWS::mgn_wait_for_job(id, on_progress, timeout);
  }
  std::string mgn_start_test(SourceServer& server) override {
    auto id = SimulatedAWS::mgn_start_test(server);
    stop_at("answer of StartTest");
    return id;
  }
  std::string mgn_start_cutover(SourceServer& server) override {
    auto id = SimulatedAWS::mgn_start_cutover(server);
    stop_at("answer of StartCutover");
    return id;
  }
  std::string vmie_import_image(const SourceServer& server, const std::string& bucket, const std::string& key,
                                const std::string& role, const std::string& token) override {
    auto id = SimulatedAWS::vmie_import_image(server, bucket, key, role, token);
    stop_at("answer of ImportImage");
    return id;
  }
  ImportTaskInfo vmie_wait_for_import(const std::string& id, const ProgressCallback& on_progress,
                                      double timeout) override {
    stop_at("import");
    return SimulatedAWS::vmie_wait_for_import(id, on_progress, timeout);
  }
  InstanceInfo wait_for_instance(const std::string& id, const ProgressCallback& on_progress) override {
    stop_at("instance");
    return SimulatedAWS::wait_for_instance(id, on_progress);
  }

 private:
  void stop_at(const std::string& point) {
    if (point == point_ && --remaining_ == 0) throw AWSError("cancelled by operator", CODE_CANCELLED);
  }
  std::string point_;
  int remaining_;
};

std::shared_ptr<SimulatedAWS> fresh_account() {
  return std::make_shared<SimulatedAWS>(valid_credentials(),
                                        SimulatorOptions{.speed = 100000.0, .latency_scale = 0.0});
}

// Runs the server on an account that cancels it at the point; returns its record.
SourceServer interrupted_at(const SourceServer& server, const std::string& point, int nth) {
  Orchestrator engine(std::make_shared<CancellingAccount>(point, nth), run_options());
  const Json record = run_batch(engine, {server}).final_snapshot(server.uid());
  EXPECT_EQ(record["state"], "Cancelled") << "never reached " << point;
  return SourceServer::from_dict(record);
}

std::size_t count_calls(const SimulatedAWS& account, const std::string& entry) {
  const auto calls = account.api_calls();
  return std::count_if(calls.begin(), calls.end(),
                       [&](const std::string& call) { return call.find(entry) != std::string::npos; });
}

struct Interruption {
  const char* name;
  MigrationMethod method;
  const char* point;
  int nth;
  ServerState resumes_at;
  // Record fields the resumed run keeps as the interrupted one left them (a
  // list keeps them in front).
  std::vector<std::string> adopted;
  // Creating requests the interrupted run had sent and the resumed one must not send again.
  std::vector<std::string> not_sent_again;
};

void PrintTo(const Interruption& row, std::ostream* out) { *out << row.name; }

class ResumeOnAFreshAccount : public ::testing::TestWithParam<Interruption> {};

TEST_P(ResumeOnAFreshAccount, FinishesWithWhatTheRecordNames) {
  const Interruption& row = GetParam();
  const SourceServer record = interrupted_at(planned("host1", row.method), row.point, row.nth);
  ASSERT_EQ(resume_state(record), row.resumes_at);

  auto account = fresh_account();
  Orchestrator engine(account, run_options());
  const RunResult resumed = run_batch(engine, {record});
  const Json done = resumed.final_snapshot(record.uid());
  EXPECT_EQ(done["state"], "Migrated") << done["last_error"];
  const auto lines = resumed.log_lines("host1");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "resuming at " + to_string(row.resumes_at)), lines.end());

  const Json before = record.to_dict();
  for (const auto& field : row.adopted) {
    SCOPED_TRACE(field);
    ASSERT_FALSE(before[field].empty()) << "the interrupted run recorded none";
    if (before[field].is_array()) {
      ASSERT_GE(done[field].size(), before[field].size());
      EXPECT_TRUE(std::equal(before[field].begin(), before[field].end(), done[field].begin())) << done[field];
    } else {
      EXPECT_EQ(done[field], before[field]);
    }
  }
  for (const auto& request : row.not_sent_again) EXPECT_EQ(count_calls(*account, request), 0u) << request;
  const auto& jobs = done["mgn_job_ids"];
  EXPECT_EQ(std::set<Json>(jobs.begin(), jobs.end()).size(), jobs.size()) << "a new job took a recorded id: " << jobs;
  if (row.method != MigrationMethod::MGN) {
    EXPECT_EQ(account->instance_count(), 1u) << "the recorded instance only";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Interruptions, ResumeOnAFreshAccount,
    ::testing::Values(
        Interruption{"MgnWaitingOnTheTestJob", MigrationMethod::MGN, "launch job", 1, ServerState::TESTING,
                     {"mgn_source_server_id", "mgn_job_ids"}, {"mgn.start_test"}},
        Interruption{"MgnWaitingOnTheCutoverJob", MigrationMethod::MGN, "launch job", 2, ServerState::CUTTING_OVER,
                     {"mgn_source_server_id", "mgn_job_ids"}, {"mgn.start_test", "mgn.start_cutover"}},
        // The job the lost answer named is unknown: a new one is started.
        Interruption{"MgnTestStartedButNotRecorded", MigrationMethod::MGN, "answer of StartTest", 1,
                     ServerState::TESTING, {"mgn_source_server_id"}, {}},
        Interruption{"MgnCutoverStartedButNotRecorded", MigrationMethod::MGN, "answer of StartCutover", 1,
                     ServerState::CUTTING_OVER, {"mgn_source_server_id", "mgn_job_ids"}, {"mgn.start_test"}},
        Interruption{"VmieWaitingOnTheImport", MigrationMethod::VMIE, "import", 1, ServerState::TESTING,
                     {"import_task_id"}, {"s3.upload_file", "ec2.import_image"}},
        // Imported again, with the kept token, from the image the upload left.
        Interruption{"VmieImportStartedButNotRecorded", MigrationMethod::VMIE, "answer of ImportImage", 1,
                     ServerState::TESTING, {}, {"s3.upload_file"}},
        Interruption{"VmieWaitingOnTheInstance", MigrationMethod::VMIE, "instance", 1, ServerState::CUTTING_OVER,
                     {"import_task_id", "ami_id", "target_instance_ids", "target_private_ip", "target_public_ip"},
                     {"s3.upload_file", "ec2.import_image", "ec2.run_instances"}},
        Interruption{"RebuildWaitingOnTheInstance", MigrationMethod::EC2, "instance", 1, ServerState::CUTTING_OVER,
                     {"target_instance_ids", "target_private_ip", "target_public_ip"}, {"ec2.run_instances"}}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

// Two servers interrupted alone, each on an account of its own, carry the same
// ids (every account counts from one); resumed together, neither takes the
// other's source server or job.
TEST(ResumeOnAFreshAccount, ServersWithTheSameRecordedIdsEachKeepTheirOwn) {
  const SourceServer first = interrupted_at(planned("host1", MigrationMethod::MGN), "launch job", 1);
  SourceServer second_planned = planned("host2", MigrationMethod::MGN);
  second_planned.ip_address = "10.9.0.2";
  const SourceServer second = interrupted_at(second_planned, "launch job", 1);
  ASSERT_EQ(first.run->mgn_source_server_id, second.run->mgn_source_server_id);
  ASSERT_EQ(first.run->mgn_job_ids, second.run->mgn_job_ids);

  auto account = fresh_account();
  Orchestrator engine(account, run_options());
  const RunResult resumed = run_batch(engine, {first, second});
  const Json a = resumed.final_snapshot(first.uid());
  const Json b = resumed.final_snapshot(second.uid());
  EXPECT_EQ(a["state"], "Migrated") << a["last_error"];
  EXPECT_EQ(b["state"], "Migrated") << b["last_error"];
  EXPECT_NE(a["mgn_source_server_id"], b["mgn_source_server_id"]);
  std::set<Json> jobs(a["mgn_job_ids"].begin(), a["mgn_job_ids"].end());
  jobs.insert(b["mgn_job_ids"].begin(), b["mgn_job_ids"].end());
  EXPECT_EQ(jobs.size(), 4u) << "a test and a cutover job each, none shared";
  EXPECT_EQ(count_calls(*account, "mgn.start_test"), 0u) << "both recorded test jobs were waited on";
  EXPECT_EQ(account->mgn_list_source_servers().size(), 2u);
}

// The account counts its own ids from one: one it adopted is not handed out
// again, and the kept token of the request that made it answers with it.
TEST(TakeRecordedState, AnAdoptedIdIsNeverHandedOutAgainAndItsTokenAnswersWithIt) {
  auto account = fresh_account();
  SourceServer rebuilt = planned("host1", MigrationMethod::EC2);
  rebuilt.record(ServerState::CUTTING_OVER);
  RunRecord& ran = rebuilt.run.edit();
  ran.target_instance_ids = {"i-0sim-00000001"};
  ran.target_private_ip = "10.0.1.77";
  ran.client_tokens["RunInstances"] = "token-1";
  account->take_recorded_state(rebuilt, complete_target());

  EXPECT_EQ(account->describe_instance("i-0sim-00000001"),
            (InstanceInfo{"i-0sim-00000001", "running", "m5.large", "10.0.1.77", "", "ami-0c7217cdde317cfec"}));
  const SourceServer other = planned("host2", MigrationMethod::EC2);
  EXPECT_NE(account->start_instance(other, "", "m5.large", complete_target(), "token-2"), "i-0sim-00000001");
  EXPECT_EQ(account->start_instance(rebuilt, "", "m5.large", complete_target(), "token-1"), "i-0sim-00000001");
  EXPECT_EQ(account->instance_count(), 2u);
}

}  // namespace
}  // namespace varnmoor
