// A migrated server run again with --only against the loopback endpoint over
// HTTPS, killed with SIGKILL right after the account answered the new
// attempt's creating request: `resources` still names the first attempt's
// resources by record, and the next run resumes onto what the new attempt
// made, never onto the first attempt's import task or instance.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "live_cli_fixture.h"

namespace varnmoor::cli_test {
namespace {

struct SecondAttemptKill {
  const char* name;
  const char* host;
  const char* operation;   // the new attempt's request whose answer the kill follows
  const char* resumes_at;  // as the resumed run says
};

void PrintTo(const SecondAttemptKill& row, std::ostream* out) { *out << row.name; }

class StartOverCliTest : public LiveCliTest, public ::testing::WithParamInterface<SecondAttemptKill> {
 protected:
  std::vector<std::string> run_args(const std::string& only = {}) const {
    std::vector<std::string> args{"run", "fleet.json", "--live", "--yes", "--poll-interval", "1"};
    if (!only.empty()) args.insert(args.end(), {"--only", only});
    return live(args);
  }
  SourceServer saved(const std::string& host) const { return by_host(MigrationProject::load(at("fleet.json"))).at(host); }
};

TEST_P(StartOverCliTest, ResourcesNameTheFirstAttemptAndTheResumeFinishesTheNewOne) {
  const SecondAttemptKill& row = GetParam();
  prepare_live_project("fleet.json", std::size_t{1} << 20);
  MigrationProject project = MigrationProject::load(at("fleet.json"));
  std::erase_if(project.servers, [](const SourceServer& s) { return s.hostname != VMIE_HOST && s.hostname != REBUILD_HOST; });
  project.save(at("fleet.json"));

  const CliResult first = cli(run_args());
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const SourceServer migrated = saved(row.host);
  ASSERT_EQ(migrated.state, ServerState::COMPLETED);
  ASSERT_EQ(migrated.run->target_instance_ids.size(), 1u);

  // The image changed; the server is migrated again and killed mid-way.
  write_image("disk.vmdk", std::size_t{2} << 20);
  const int hold = endpoint_.hold(row.operation);
  {
    CliProcess process(folder_, run_args(row.host), ENVIRONMENT_CREDENTIALS);
    endpoint_.wait_for_hold(hold);
    process.signal(SIGKILL);
    process.finish();
  }
  endpoint_.release_hold(/*serve_waiting=*/false);

  // What the first attempt made is still the server's, by the ids its history keeps.
  std::vector<std::string> first_ids = migrated.run->target_instance_ids;
  if (std::string(row.host) == VMIE_HOST) first_ids.insert(first_ids.end(), {migrated.run->import_task_id, migrated.run->ami_id});
  const CliResult listed = cli(live({"resources", "fleet.json", "--live", "--json"}));
  ASSERT_EQ(listed.status, 0) << listed.err;
  const Json listing = parse_json(listed.out);
  for (const std::string& id : first_ids) {
    const auto found = std::find_if(listing["resources"].begin(), listing["resources"].end(),
                                    [&](const Json& r) { return r["id"] == id; });
    ASSERT_NE(found, listing["resources"].end()) << id << " is not listed: " << listed.out;
    EXPECT_EQ((*found)["server"], row.host) << *found;
    EXPECT_EQ((*found)["found_by"], "record") << *found;
  }

  const CliResult resumed = cli(run_args(row.host));
  ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  EXPECT_NE(resumed.out.find(std::string("[") + row.host + "] resuming at " + row.resumes_at), std::string::npos)
      << resumed.out;
  const SourceServer done = saved(row.host);
  EXPECT_EQ(done.state, ServerState::COMPLETED);
  ASSERT_EQ(done.run->target_instance_ids.size(), 1u);
  EXPECT_NE(done.run->target_instance_ids, migrated.run->target_instance_ids) << "launched again, not the first instance";
  EXPECT_EQ(endpoint_.created("launches", row.host), 2) << "one launch per attempt";
  if (std::string(row.host) == VMIE_HOST) {
    EXPECT_EQ(endpoint_.created("import_tasks", row.host), 2) << "the new image was imported";
    EXPECT_NE(done.run->import_task_id, migrated.run->import_task_id);
    EXPECT_NE(done.run->ami_id, migrated.run->ami_id) << "launched from the new image's AMI";
  } else {
    EXPECT_EQ(done.run->ami_id, REBUILD_AMI) << "the rebuild's planned AMI survives the start-over";
  }
}

INSTANTIATE_TEST_SUITE_P(
    KilledInTheNewAttempt, StartOverCliTest,
    ::testing::Values(SecondAttemptKill{"VmieKilledAfterTheNewImportImage", VMIE_HOST, "ImportImage", "Test launch running"},
                      SecondAttemptKill{"RebuildKilledAfterTheNewRunInstances", REBUILD_HOST, "RunInstances",
                                        "Cutover running"}),
    [](const ::testing::TestParamInfo<SecondAttemptKill>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnmoor::cli_test
