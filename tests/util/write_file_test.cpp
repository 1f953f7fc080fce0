/*
 * Runs the file-writing functions against real files, links, devices and pipes in a scratch
 * folder. The fixture makes a new folder for each test, with "real" for files and "links" for
 * links to them, and sets a known umask so that default modes can be predicted. The tests look at
 * content, mode and kind of file afterwards, and several also search the folder for temporary
 * files left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "support/device_nodes.h"
#include "util/file_io.h"

namespace varnmoor {
namespace {

namespace fs = std::filesystem;

// Follows links, so for a link this is the mode of its target. The mask drops the file type and
// keeps the permission, set-id and sticky bits. If stat fails, the zeroed struct gives mode 0.
unsigned mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Gives the message of the failure, or "(no error)", which contains none of the expected reasons,
// so a missing refusal fails the search for one.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(no error)";
}

class WriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be an array and not a
    // pointer to a literal.
    char folder_template[] = "/tmp/varnmoor-write-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder_ = folder_template;
    fs::create_directory(folder_ / "real");
    fs::create_directory(folder_ / "links");
    // With 022 a new file asked for with 0666 gets 0644, whatever umask the test was started with.
    // The umask belongs to the whole process, so TearDown puts the old one back.
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    fs::remove_all(folder_);
  }

  void put(const fs::path& path, const std::string& text, unsigned mode) {
    write_file_atomic(path, text);
    // Set afterwards because the umask does not apply to an explicit change of mode, so the file
    // gets exactly these bits.
    fs::permissions(path, fs::perms(mode));
  }
  // Everything left in the scratch folders, to show no temporary file stays.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    // The iterator does not enter folders through links, so nothing outside the scratch folder is
    // searched. Returning the names makes a failed comparison print them.
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      if (entry.path().filename().string().find(".tmp-") != std::string::npos) names.push_back(entry.path());
    }
    return names;
  }

  fs::path folder_;
  mode_t old_umask_ = 0;
};

TEST_F(WriteFileTest, RegularFilesAndLinksKeepWhatThePathNames) {
  const fs::path file = folder_ / "real" / "plan.json";
  const fs::path link = folder_ / "links" / "plan-link.json";
  // A case without a mode expects the existing file's mode to be kept, or 0644 for a new file; a
  // given mode wins over both.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    fs::path written;           // the path handed to write_file_atomic
    std::optional<unsigned> mode;
    fs::path lands;             // where the content must end up
    unsigned expected_mode;
  } cases[] = {
      {"new file: the system's default mode", [] {}, file, std::nullopt, file, 0644},
      {"new secret: exact mode", [] {}, file, 0600u, file, 0600},
      {"existing 0600 project stays 0600", [&] { put(file, "old", 0600); }, file, std::nullopt, file, 0600},
      {"existing 0640 file stays 0640", [&] { put(file, "old", 0640); }, file, std::nullopt, file, 0640},
      {"a secret's mode wins over the old one", [&] { put(file, "old", 0644); }, file, 0600u, file, 0600},
      {"relative link: its target is written",
       [&] {
         put(file, "old", 0600);
         // A relative target is resolved from the folder of the link, not from the working
         // directory: links/../real/plan.json is the file.
         fs::create_symlink("../real/plan.json", link);
       },
       link, std::nullopt, file, 0600},
      {"chain of links",
       [&] {
         put(file, "old", 0644);
         fs::create_symlink(file, folder_ / "links" / "hop");
         // Two steps, one relative and one absolute: plan-link.json leads to hop, and hop to
         // real/plan.json.
         fs::create_symlink("hop", link);
       },
       link, std::nullopt, file, 0644},
      {"dangling link: the file is made where it points", [&] { fs::create_symlink("../real/plan.json", link); },
       link, std::nullopt, file, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share the same paths. An old file would pass its mode on to the next case, and an
    // old link would make create_symlink throw.
    fs::remove_all(folder_ / "real");
    fs::remove_all(folder_ / "links");
    fs::create_directory(folder_ / "real");
    fs::create_directory(folder_ / "links");
    c.prepare();
    // Must be read before the write, since a write that replaced the link with a regular file
    // would hide that there had been one.
    const bool was_link = fs::is_symlink(c.written);
    write_file_atomic(c.written, "new content", c.mode);
    EXPECT_EQ(read_file(c.lands), "new content");
    EXPECT_EQ(mode_of(c.lands), c.expected_mode);
    EXPECT_EQ(fs::is_symlink(c.written), was_link) << "a link stays a link";
    EXPECT_FALSE(fs::is_symlink(c.lands));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(WriteFileTest, DevicesAndPipesAreWrittenStraightThrough) {
  const fs::path null_device = testing::memory_device(folder_, 3);
  write_file_atomic(null_device, "discarded");
  struct stat status {};
  ASSERT_EQ(::stat(null_device.c_str(), &status), 0);
  // Renaming a finished temporary file over the path would have left a regular file in place of
  // the device.
  EXPECT_TRUE(S_ISCHR(status.st_mode)) << null_device << " must stay a device";

  const fs::path full_device = testing::memory_device(folder_, 7);
  // Here the write itself fails, and the system's reason has to reach the caller.
  EXPECT_NE(error_of([&] { write_file_atomic(full_device, "no room"); }).find("No space left on device"),
            std::string::npos);
  ASSERT_EQ(::stat(full_device.c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));

  const fs::path pipe = folder_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string received;
  // Opening a pipe for writing waits until someone opens it for reading, and a full pipe blocks
  // the writer, so the reader needs its own thread. It finishes when the writer closes its end.
  std::thread reader([&] { received = read_file(pipe); });
  write_file_atomic(pipe, std::string(200000, 'p'));  // more than a pipe holds at once
  // The join comes before received is looked at, because the other thread assigns it.
  reader.join();
  EXPECT_EQ(received, std::string(200000, 'p'));
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(WriteFileTest, RefusalsLeaveEverythingAsItWas) {
  const fs::path read_only = folder_ / "real" / "locked.json";
  // Replacing a file by rename takes write permission on the folder, not on the file, so the
  // system alone would not refuse this one.
  put(read_only, "keep me", 0444);
  const fs::path link_to_read_only = folder_ / "links" / "locked-link.json";
  fs::create_symlink(read_only, link_to_read_only);
  struct Case {
    fs::path path;
    std::string reason;
  } cases[] = {
      {read_only, "is read-only"},
      {link_to_read_only, "is read-only"},
      {folder_ / "real", "Is a directory"},
      {folder_ / "missing" / "out.json", "No such file or directory"},
      {folder_ / "real" / "locked.json" / "below", "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    // The check made in advance and the write itself must refuse for the same reason. For the
    // link, both must name the path that was passed in, not the target.
    for (const std::string& error : {error_of([&] { write_file_atomic(c.path, "new"); }),
                                     error_of([&] { check_writable(c.path); })}) {
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      EXPECT_NE(error.find(c.path.string()), std::string::npos) << "the message names the path: " << error;
    }
  }
  EXPECT_EQ(read_file(read_only), "keep me");
  EXPECT_EQ(mode_of(read_only), 0444u);
  // The failed write must not have created the missing parent folder.
  EXPECT_FALSE(fs::exists(folder_ / "missing"));

  // A writable place passes the check and is left as it was.
  check_writable(folder_ / "real" / "new.json");
  EXPECT_FALSE(fs::exists(folder_ / "real" / "new.json"));
  check_writable("/dev/null");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(WriteFileTest, ExclusiveCreationHasExactlyOneWinner) {
  const fs::path key = folder_ / "real" / "key";
  EXPECT_TRUE(create_file_exclusive(key, "first", 0600));
  // An existing file is an ordinary answer, false, and not an exception; its content stays.
  EXPECT_FALSE(create_file_exclusive(key, "second", 0600));
  EXPECT_EQ(read_file(key), "first");
  EXPECT_EQ(mode_of(key), 0600u);

  // Six threads race for the same name, and twenty rounds give a rare overlap more chances to
  // show. The file is removed first so that each round starts without a winner.
  for (int round = 0; round < 20; ++round) {
    fs::remove(key);
    std::atomic<int> winners{0};
    std::atomic<int> winner_index{-1};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
      // i is captured by value because the loop goes on changing it while the thread runs.
      threads.emplace_back([&, i] {
        if (create_file_exclusive(key, "content of " + std::to_string(i), 0600)) {
          ++winners;
          winner_index = i;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    // With more than one winner winner_index would hold just the last one stored, so the content
    // is compared only after this assertion.
    ASSERT_EQ(winners.load(), 1) << "round " << round;
    EXPECT_EQ(read_file(key), "content of " + std::to_string(winner_index.load()));
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Identity is what counts, not the spelling of the path: both kinds of link and a detour through
// ".." lead to the same file, while a missing file gives false instead of an error.
TEST_F(WriteFileTest, SameFileSeesThroughLinks) {
  const fs::path file = folder_ / "real" / "a.csv";
  const fs::path other = folder_ / "real" / "b.csv";
  write_file_atomic(file, "x");
  write_file_atomic(other, "x");
  fs::create_symlink(file, folder_ / "links" / "soft");
  fs::create_hard_link(file, folder_ / "links" / "hard");
  EXPECT_TRUE(same_file(file, file));
  EXPECT_TRUE(same_file(folder_ / "links" / "soft", file));
  EXPECT_TRUE(same_file(file, folder_ / "links" / "hard"));
  EXPECT_TRUE(same_file(folder_ / "real" / ".." / "real" / "a.csv", file));
  EXPECT_FALSE(same_file(file, other));  // equal content is not the same file
  EXPECT_FALSE(same_file(file, folder_ / "real" / "missing.csv"));
  EXPECT_FALSE(same_file("/dev/null", "/dev/null"));  // not a regular file
}

}  // namespace
}  // namespace varnmoor
