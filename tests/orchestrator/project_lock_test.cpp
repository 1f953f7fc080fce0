// The locks of a run: each file once however it is named, a refusal that
// names the file held and leaves nothing of the run's other locks behind, and
// the run's records, which lock the project read only when it is a file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "orchestrator/project_lock.h"
#include "orchestrator/run_records.h"

namespace varnmoor {
namespace {

namespace fs = std::filesystem;

class ProjectLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder_template[] = "/tmp/varnmoor-lock-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder_ = folder_template;
    fs::create_directories(folder_ / "sub");
    fs::create_symlink(folder_ / "p.json", folder_ / "link.json");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // True when another taker of the file's lock is refused now.
  bool held(const fs::path& file) const {
    try {
      const ProjectLock probe(file);
      return false;
    } catch (const ProjectLocked&) {
      return true;
    }
  }

  fs::path folder_;
};

TEST_F(ProjectLocksTest, OneFileUnderSeveralNamesIsLockedOnce) {
  const std::vector<std::vector<fs::path>> cases = {
      {folder_ / "p.json", folder_ / "p.json"},
      {folder_ / "p.json", folder_ / "sub" / ".." / "p.json"},
      {folder_ / "link.json", folder_ / "p.json"},
  };
  for (const auto& names : cases) {
    SCOPED_TRACE(names.front().string() + " and " + names.back().string());
    std::optional<ProjectLocks> locks;
    ASSERT_NO_THROW(locks.emplace(names)) << "the run refused itself";
    EXPECT_TRUE(held(folder_ / "p.json"));
    locks.reset();
    EXPECT_FALSE(held(folder_ / "p.json"));
  }
}

TEST_F(ProjectLocksTest, ARefusalNamesTheFileHeldAndReleasesTheOthers) {
  for (const char* held_name : {"a.json", "b.json"}) {  // before and after the other in the locking order
    SCOPED_TRACE(held_name);
    const fs::path other = folder_ / (std::string(held_name) == "a.json" ? "b.json" : "a.json");
    const ProjectLock holder(folder_ / held_name);
    try {
      const ProjectLocks locks({folder_ / "a.json", folder_ / "b.json"});
      ADD_FAILURE() << "both locks taken while one was held";
    } catch (const ProjectLocked& refused) {
      const std::string text = refused.what();
      EXPECT_EQ(text.rfind("project is being run by process ", 0), 0u) << text;
      EXPECT_NE(text.find("(it holds the lock on " + (folder_ / held_name).string() + ")"), std::string::npos)
          << text;
    }
    EXPECT_FALSE(held(other)) << "a lock of the refused run stayed taken";
  }
}

TEST_F(ProjectLocksTest, RunRecordsLockTheDestinationAndASourceThatIsAFile) {
  std::ofstream(folder_ / "p.json") << "{}";
  ASSERT_EQ(mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  struct Case {
    const char* source;
    bool source_locked;
  };
  for (const Case& c : {Case{"p.json", true}, Case{"pipe", false}, Case{"missing.json", false}}) {
    SCOPED_TRACE(c.source);
    std::optional<RunRecords> records;
    ASSERT_NO_THROW(records.emplace(folder_ / "out.json", folder_ / c.source));
    EXPECT_TRUE(held(folder_ / "out.json"));
    EXPECT_EQ(held(folder_ / c.source), c.source_locked);
    records.reset();
    EXPECT_FALSE(held(folder_ / "out.json"));
  }
}

}  // namespace
}  // namespace varnmoor
