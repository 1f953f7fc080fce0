// What a live run may start from: varnmoor-cli against the loopback endpoint
// over HTTPS. A run reads its project only under the project's lock, locks the
// project it reads as well as the file it writes, and refuses a project that
// holds one server twice or a VM import it cannot upload.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "live_cli_fixture.h"
#include "util/descriptor.h"

namespace varnmoor::cli_test {
namespace {

constexpr const char* REFUSAL = "varnmoor-cli: cannot start: project is being run by process ";

class RunLockCliTest : public LiveCliTest {
 protected:
  // The sample fleet cut to the servers named, ready for a live run.
  void prepare_fleet(const std::vector<std::string>& hosts) {
    prepare_live_project("fleet.json", 4096);
    MigrationProject project = MigrationProject::load(at("fleet.json"));
    std::erase_if(project.servers, [&](const SourceServer& server) {
      return std::find(hosts.begin(), hosts.end(), server.hostname) == hosts.end();
    });
    ASSERT_EQ(project.servers.size(), hosts.size());
    project.save(at("fleet.json"));
  }

  std::vector<std::string> live_run(const std::string& project, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"run", project, "--live", "--poll-interval", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return live(args);
  }
};

// Opens the FIFO for writing once its reader has opened it, so the writer
// knows the reader is waiting for its bytes. Polls with a deadline, not a
// delay: the outcome never depends on how long the reader takes.
int open_when_read(const fs::path& fifo) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Run B reads its project from a FIFO the test holds, writing fleet.json:
// while B waits for the project's bytes, run A of fleet.json is tried. Had B
// read before locking, A would run whole and B would then run the copy it
// read, launching the server a second time over A's record.
TEST_F(RunLockCliTest, ARunReadsItsProjectOnlyOnceItHoldsTheLock) {
  prepare_fleet({REBUILD_HOST});
  const std::string as_read = read_file(at("fleet.json"));
  ASSERT_EQ(::mkfifo(at("fleet.fifo").c_str(), 0600), 0);

  CliProcess b(folder_, live_run("fleet.fifo", {"-o", "fleet.json", "--yes"}), ENVIRONMENT_CREDENTIALS);
  const int fifo = open_when_read(at("fleet.fifo"));
  ASSERT_GE(fifo, 0) << "run B never opened its project";
  const CliResult a = cli(live_run("fleet.json", {"--yes"}));
  EXPECT_EQ(a.status, 1) << a.out << a.err;
  EXPECT_NE(a.err.find(REFUSAL), std::string::npos) << a.err;
  ASSERT_EQ(write_fully(fifo, as_read), 0);
  ::close(fifo);
  const CliResult finished = b.finish_within(300);
  EXPECT_EQ(finished.status, 0) << finished.out << finished.err;

  EXPECT_EQ(endpoint_.created("launches", REBUILD_HOST), 1) << "the server was launched by both runs";
  const auto saved = by_host(MigrationProject::load(at("fleet.json")));
  EXPECT_EQ(saved.at(REBUILD_HOST).state, ServerState::COMPLETED);
  EXPECT_EQ(saved.at(REBUILD_HOST).run->target_instance_ids.size(), 1u);
}

// Run A of fleet.json writing a.json waits for its confirmation; run B of the
// same project writing b.json must not go meanwhile.
TEST_F(RunLockCliTest, TwoRunsOfOneProjectToDifferentOutputsCannotBothGo) {
  prepare_fleet({REBUILD_HOST});
  CliProcess a(folder_, live_run("fleet.json", {"-o", "a.json"}),
               {.environment = {env_key_id(), env_secret()}, .terminal_input = true});
  ASSERT_TRUE(a.wait_for_error_output("Continue? [y/N] ", 60));

  const CliResult b = cli(live_run("fleet.json", {"-o", "b.json", "--yes"}));
  EXPECT_EQ(b.status, 1) << b.out << b.err;
  EXPECT_NE(b.err.find(REFUSAL), std::string::npos) << b.err;
  EXPECT_NE(b.err.find("fleet.json"), std::string::npos) << "the refusal names the file held: " << b.err;
  EXPECT_FALSE(fs::exists(at("b.json")));
  EXPECT_EQ(endpoint_.counts().requests(), 0);

  a.type("y\n");
  const CliResult ran = a.finish_within(300);
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_EQ(endpoint_.created("launches", REBUILD_HOST), 1);

}

// One server recorded twice, once migrated and once new: a live run skips the
// migrated copy, but the project still holds the server twice, and the run's
// result would be written over the first record.
TEST_F(RunLockCliTest, AServerTwiceInTheProjectBlocksEveryRunOfIt) {
  prepare_fleet({REBUILD_HOST});
  MigrationProject project = MigrationProject::load(at("fleet.json"));
  SourceServer migrated = project.servers.front();
  migrated.state = ServerState::COMPLETED;
  migrated.run.edit().target_instance_ids = {"i-0feedfacecafe0001"};
  project.servers.insert(project.servers.begin(), migrated);
  project.save(at("fleet.json"));
  const std::string before = read_file(at("fleet.json"));
  const std::string duplicate = std::string(REBUILD_HOST) + ": the batch holds this server 2 times";

  const CliResult run = cli(live_run("fleet.json", {"--yes"}));
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("varnmoor-cli: cannot start: " + duplicate), std::string::npos) << run.err;
  EXPECT_EQ(endpoint_.counts().requests(), 0);
  EXPECT_EQ(read_file(at("fleet.json")), before);

  const CliResult validated = cli({"validate", "fleet.json"});
  EXPECT_EQ(validated.status, 1) << validated.out << validated.err;
  EXPECT_NE(validated.out.find(duplicate), std::string::npos) << validated.out;
}

// What validate --live reports for a VM import without a disk image (it
// blocks: the upload would certainly fail) and a rebuild without an AMI (it
// warns, and its hint is a way that sets the AMI).
TEST_F(RunLockCliTest, ALiveVmImportWithoutADiskImageBlocksAndTheAmiHintWorks) {
  prepare_fleet({VMIE_HOST, REBUILD_HOST});
  MigrationProject project = MigrationProject::load(at("fleet.json"));
  for (auto& server : project.servers) {
    server.image_path.clear();
    server.run.edit().ami_id.clear();
  }
  project.save(at("fleet.json"));
  const std::string no_image = std::string(VMIE_HOST) + ": VM Import/Export requires a local disk image path";

  const CliResult validated = cli(live({"validate", "fleet.json", "--live"}));
  EXPECT_EQ(validated.status, 1) << validated.out << validated.err;
  const std::size_t at_problem = validated.out.find(no_image);
  ASSERT_NE(at_problem, std::string::npos) << validated.out;
  EXPECT_NE(validated.out.find("  Set it with: ", at_problem), std::string::npos) << validated.out;
  const std::string ami_hint = "set \"ami_id\" of the server in the project file";
  EXPECT_NE(validated.out.find(std::string(REBUILD_HOST) + ": a rebuild launches from an AMI"), std::string::npos);
  EXPECT_NE(validated.out.find(ami_hint), std::string::npos) << validated.out;

  const long asked = endpoint_.counts().requests();  // the quota reads of the check
  const CliResult run = cli(live_run("fleet.json", {"--yes"}));
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("varnmoor-cli: cannot start: " + no_image), std::string::npos) << run.err;
  EXPECT_EQ(endpoint_.counts().requests(), asked) << "the run sent something";

  // Doing what the hints say clears both.
  Json file = Json::parse(read_file(at("fleet.json")));
  for (Json& server : file["servers"]) {
    if (server["hostname"] == REBUILD_HOST) server["ami_id"] = REBUILD_AMI;
    if (server["hostname"] == VMIE_HOST) server["image_path"] = at("disk.vmdk").string();
  }
  write("fleet.json", file.dump(2));
  const CliResult again = cli(live({"validate", "fleet.json", "--live"}));
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(again.out.find("AMI"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("disk image"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace varnmoor::cli_test
