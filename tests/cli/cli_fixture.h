// The fixture of the varnmoor-cli suites: a scratch folder that is the
// program's working folder and HOME, and the steps most tests start from.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_process.h"
#include "util/file_io.h"

namespace varnmoor::cli_test {

namespace fs = std::filesystem;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder_template[] = "/tmp/varnmoor-cli-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder_ = folder_template;
  }
  void TearDown() override { fs::remove_all(folder_); }

  CliResult cli(const std::vector<std::string>& args, const CliSetup& setup = {}) const {
    return run_cli(folder_, args, setup);
  }
  fs::path at(const std::string& name) const { return folder_ / name; }
  std::string file(const std::string& name) const { return read_file(at(name)); }
  void write(const std::string& name, const std::string& text) const { write_file_atomic(at(name), text); }

  // sample -> import -> target --simulated with a bucket: a project ready to run.
  void prepare_project(const std::string& name) const {
    ASSERT_EQ(cli({"sample", "fleet.csv"}).status, 0);
    ASSERT_EQ(cli({"import", "fleet.csv", "-o", name}).status, 0);
    ASSERT_EQ(cli({"target", name, "--simulated", "--bucket", "vm-images"}).status, 0);
  }

  fs::path folder_;
};

}  // namespace varnmoor::cli_test
