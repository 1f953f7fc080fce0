// A server started over: what moves from its record into the history mark,
// what stays, and that the resume state reads the current attempt only.
#include <gtest/gtest.h>

#include "models/project.h"
#include "models/run_attempt.h"

namespace varnmoor {
namespace {

// Every entry has the same time, so a reader of the history can go only by the order of the array.
Json entry(const char* state) { return Json{{"ts", 1.0}, {"state", state}, {"detail", ""}, {"progress", 0.0}}; }

// A server one attempt took to the end, with every id a run records.
SourceServer migrated_once(MigrationMethod method) {
  // The same ids are set whatever the method, even those the method would not produce, so a single
  // test body can check every field for each method.
  SourceServer server;
  server.hostname = "db01";
  server.method = method;
  server.target_instance_type = "m5.large";
  RunRecord& ran = server.run.edit();
  // Two entries, at positions 0 and 1. The mark of the first start-over therefore lands at 2 and
  // that of the second at 3.
  ran.history = Json::array({entry("Validated"), entry("Migrated")});
  ran.started_at = 1.0;
  ran.finished_at = 2.0;
  ran.mgn_source_server_id = "s-1";
  ran.mgn_job_ids = {"mgnjob-1", "mgnjob-2"};
  ran.import_task_id = "import-ami-1";
  ran.ami_id = "ami-1";
  ran.target_instance_ids = {"i-1"};
  ran.target_private_ip = "10.0.0.5";
  ran.target_public_ip = "3.3.3.3";
  ran.client_tokens = {{"RunInstances", "run-1-RunInstances-x"}};
  ran.image_upload = ImageUpload{"upload-1", "bucket", "vmie/db01.ova", 8 << 20, true};
  server.state = ServerState::COMPLETED;
  return server;
}

class StartingOver : public ::testing::TestWithParam<MigrationMethod> {};

TEST_P(StartingOver, MovesTheAttemptsIdsIntoOneDurableMarkAndKeepsTheServersLastingFacts) {
  const MigrationMethod method = GetParam();
  const SourceServer before = migrated_once(method);
  // The untouched copy stays in before, since the expected mark is worked out from the ids as they
  // were ahead of the start-over.
  SourceServer server = before;
  start_new_attempt(server);

  // What the resume reads is empty; the server's plan and its agent's registration are not.
  const RunRecord& ran = *server.run;
  EXPECT_TRUE(ran.mgn_job_ids.empty() && ran.import_task_id.empty() && ran.target_instance_ids.empty());
  EXPECT_TRUE(ran.target_private_ip.empty() && ran.target_public_ip.empty());
  EXPECT_TRUE(ran.client_tokens.empty() && !ran.image_upload);
  const bool ami_is_plan = method != MigrationMethod::VMIE;  // only an import makes the AMI
  // For MGN and EC2 the image id is an input the next attempt needs again, so "ami-1" stays. For
  // VMIE it is a result of the import and has to go, or the new attempt could launch the old
  // image.
  EXPECT_EQ(ran.ami_id, ami_is_plan ? "ami-1" : "");
  EXPECT_EQ(ran.mgn_source_server_id, "s-1");
  EXPECT_EQ(server.target_instance_type, "m5.large");
  EXPECT_EQ(ran.started_at, 1.0);
  EXPECT_EQ(ran.finished_at, 2.0);

  // One mark, without a state, holding what the attempt made; readable as it stands.
  ASSERT_EQ(ran.history.size(), 3u);
  const Json& mark = ran.history.back();
  // The missing state matters: code that looks for the last state reached must not find one in the
  // mark.
  EXPECT_FALSE(mark.contains("state"));
  EXPECT_TRUE(is_attempt_mark(mark));
  EXPECT_NE(mark.value("detail", "").find("i-1"), std::string::npos) << mark;
  AttemptOutputs expected = current_outputs(before);
  // An image that is part of the plan is not an output. The mark names "ami-1" for VMIE and leaves
  // the field empty for the other two methods.
  EXPECT_EQ(expected.ami_id.empty(), ami_is_plan);
  EXPECT_EQ(earlier_attempts(server), std::vector<AttemptOutputs>{expected});

  // Through the project file like any change.
  MigrationProject project;
  // Written to text and parsed again, because the mark is of use only if a later load still finds
  // the earlier ids in it.
  project.servers = {server};
  const SourceServer read = MigrationProject::from_dict(parse_json(project.to_text())).servers.front();
  EXPECT_EQ(read, server);
  EXPECT_EQ(earlier_attempts(read), std::vector<AttemptOutputs>{expected});

  // A second start-over adds a second mark; the first stays.
  start_new_attempt(server);
  // Nothing ran between the two calls, yet the history is not empty, so a second mark is written.
  // The older one keeps its place in front.
  EXPECT_EQ(earlier_attempts(server).size(), 2u);
  EXPECT_EQ(earlier_attempts(server).front(), expected);
  // The current attempt begins just behind the last mark: two entries and two marks put that at
  // index 4, which is also the end of the history.
  EXPECT_EQ(current_attempt_start(server.run->history), 4u);
}

INSTANTIATE_TEST_SUITE_P(EachMethod, StartingOver,
                         ::testing::Values(MigrationMethod::MGN, MigrationMethod::VMIE, MigrationMethod::EC2),
                         [](const ::testing::TestParamInfo<MigrationMethod>& info) { return to_string(info.param); });

TEST(StartingOverARecordNoRunTouched, KeepsItsIdsAsPlanAndWritesNoMark) {
  SourceServer untouched;
  untouched.hostname = "web01";
  start_new_attempt(untouched);
  EXPECT_TRUE(untouched.run.empty()) << "a record no run touched stays an empty one";

  SourceServer planned = untouched;
  planned.method = MigrationMethod::VMIE;
  // VMIE would lose its image id in a start-over after a run. Here there is no history, so the id
  // can only have been entered as plan and is kept.
  planned.run.edit().ami_id = "ami-by-hand";
  planned.run.edit().client_tokens = {{"ImportImage", "t"}};
  start_new_attempt(planned);
  EXPECT_EQ(planned.run->ami_id, "ami-by-hand");
  EXPECT_TRUE(planned.run->client_tokens.empty()) << "tokens are new for every attempt";
  // Still null and not an empty array: dropping the token alone does not count as an attempt and
  // adds nothing to the history.
  EXPECT_TRUE(planned.run->history.is_null());
}

struct ResumeCase {
  const char* name;
  Json history;
  ServerState resumes_at;
};

void PrintTo(const ResumeCase& row, std::ostream* out) { *out << row.name; }

class ResumeOfACancelledServer : public ::testing::TestWithParam<ResumeCase> {};

// The server's own state says only Cancelled, so the place to resume has to be worked out from the
// history.
TEST_P(ResumeOfACancelledServer, IsTheLastStateItsCurrentAttemptReached) {
  SourceServer server;
  server.hostname = "db01";
  server.state = ServerState::CANCELLED;
  server.run.edit().history = GetParam().history;
  EXPECT_EQ(resume_state(server), GetParam().resumes_at);
}

// A mark whose ids are an empty object. It still separates the attempts, as the rows below show.
const Json MARK = Json{{"ts", 1.0}, {"detail", "started over"}, {PREVIOUS_ATTEMPT_KEY, Json::object()}};

// In the first row "Cancelled" is passed over and "Test launch running" gives TESTING. In the
// second only "Cancelled" follows the mark, so the answer falls back to VALIDATED although
// "Cutover finalizing" stands before it. In the last row the ids are a plain string, but the key
// alone makes the entry a mark; otherwise the result would be TESTING.
INSTANTIATE_TEST_SUITE_P(
    Histories, ResumeOfACancelledServer,
    ::testing::Values(
        ResumeCase{"OneAttempt", Json::array({entry("Validated"), entry("Test launch running"), entry("Cancelled")}),
                   ServerState::TESTING},
        // Cancelled while queued, before the new attempt's first step.
        ResumeCase{"CancelledRightAfterStartingOver",
                   Json::array({entry("Validated"), entry("Cutover finalizing"), entry("Migrated"), MARK,
                                entry("Cancelled")}),
                   ServerState::VALIDATED},
        ResumeCase{"CancelledInTheNewAttempt",
                   Json::array({entry("Cutover running"), entry("Failed"), MARK, entry("Validated"),
                                entry("Replicating"), entry("Cancelled")}),
                   ServerState::REPLICATING},
        ResumeCase{"MarkWithUnreadableIds",
                   Json::array({entry("Test launch running"), entry("Failed"),
                                Json{{"ts", 1.0}, {PREVIOUS_ATTEMPT_KEY, "junk"}}, entry("Cancelled")}),
                   ServerState::VALIDATED}),
    [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnmoor
