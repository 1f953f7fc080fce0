/*
 * Writes files of several sizes and reads them back byte for byte, then checks the errors for a
 * missing file and a directory.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "util/file_io.h"

namespace varnmoor {
namespace {

namespace fs = std::filesystem;

TEST(ReadFile, GivesEveryByteOfFilesOfAnySize) {
  char folder_template[] = "/tmp/varnmoor-read-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const fs::path folder = folder_template;
  std::string big(5u << 20, '\0');  // large enough for the huge-page path
  // i * 7 alone repeats every 256 bytes, making all 4096-byte blocks equal. The second term shifts
  // each block by one, so swapped neighbours show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4096);
  for (const std::string& content : {std::string(), std::string("a"), std::string("x\0y\r\n", 5), big}) {
    write_file_atomic(folder / "file", content);
    EXPECT_EQ(read_file(folder / "file"), content) << content.size() << " bytes";
  }
  // Files whose size the system reports as 0 are read to their end too.
  EXPECT_NE(read_file("/proc/self/status").find("Name:"), std::string::npos);
  try {
    read_file(folder / "missing");
    FAIL() << "reading a missing file must fail";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("cannot open"), std::string::npos) << error.what();
  }
  fs::remove_all(folder);
}

TEST(ReadFile, ADirectoryIsReportedAsOne) {
  try {
    read_file("/tmp");
    FAIL() << "reading a directory must fail, not give an empty text";
  } catch (const std::runtime_error& error) {
    // Linux opens a directory for reading without complaint and fails at the first read, hence
    // "cannot read", not "cannot open".
    EXPECT_EQ(std::string(error.what()), "cannot read /tmp: Is a directory");
  }
}

}  // namespace
}  // namespace varnmoor
