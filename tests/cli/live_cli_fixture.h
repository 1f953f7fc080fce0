// The fixture of the live varnmoor-cli suites: a scratch folder, the loopback
// AWS endpoint over HTTPS, and the sample fleet prepared for a live run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli_process.h"
#include "models/project.h"
#include "support/loopback_endpoint.h"
#include "util/file_io.h"

namespace varnmoor::cli_test {

namespace fs = std::filesystem;
using testing::LoopbackEndpoint;
using testing::LoopbackTransport;

inline constexpr const char* VMIE_HOST = "win-sql-01";
inline constexpr const char* REBUILD_HOST = "legacy-aix-01";
inline constexpr const char* REBUILD_AMI = "ami-0aa11bb22cc33dd44";
inline const std::vector<std::string> MGN_HOSTS = {"erp-app-01", "erp-db-01",   "erp-db-02",   "web-lb-01",
                                            "web-app-01", "web-app-02",  "win-file-01", "dev-jenkins-01"};

inline std::string env_key_id() { return std::string("AWS_ACCESS_KEY_ID=") + testing::LOOPBACK_ACCESS_KEY; }
inline std::string env_secret() { return std::string("AWS_SECRET_ACCESS_KEY=") + testing::LOOPBACK_SECRET_KEY; }
inline const CliSetup ENVIRONMENT_CREDENTIALS{.environment = {env_key_id(), env_secret()}};

// The access key id a request was signed with (from its Authorization header).
inline std::string signing_key_of(const Json& request) {
  const std::string authorization = testing::logged_header(request, "Authorization");
  const std::size_t start = authorization.find("Credential=");
  if (start == std::string::npos) return {};
  const std::size_t from = start + std::string("Credential=").size();
  return authorization.substr(from, authorization.find('/', from) - from);
}

class LiveCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder_template[] = "/tmp/varnmoor-live-cli-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder_ = folder_template;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path at(const std::string& name) const { return folder_ / name; }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories(at(name).parent_path());
    write_file_atomic(at(name), text);
  }

  // The command line with the options that reach the endpoint appended.
  std::vector<std::string> live(std::vector<std::string> args) const {
    args.insert(args.end(), {"--endpoint-url", endpoint_.url(), "--ca-bundle", endpoint_.ca_bundle()});
    return args;
  }
  CliResult cli(const std::vector<std::string>& args, const CliSetup& setup = ENVIRONMENT_CREDENTIALS) const {
    return run_cli(folder_, args, setup);
  }

  // The sample fleet imported, its target preselected from the live account,
  // a disk image of `image_bytes` for the VM Import/Export server and an AMI
  // for the rebuild.
  void prepare_live_project(const std::string& name, std::size_t image_bytes) {
    ASSERT_EQ(cli({"sample", "fleet.csv"}).status, 0);
    ASSERT_EQ(cli({"import", "fleet.csv", "-o", name}).status, 0);
    const CliResult target = cli(live({"target", name, "--live", "--bucket", testing::LOOPBACK_BUCKET}));
    ASSERT_EQ(target.status, 0) << target.err;
    write_image("disk.vmdk", image_bytes);
    MigrationProject project = MigrationProject::load(at(name));
    for (auto& server : project.servers) {
      if (server.hostname == VMIE_HOST) server.image_path = at("disk.vmdk").string();
      if (server.hostname == REBUILD_HOST) server.run.edit().ami_id = REBUILD_AMI;
    }
    project.save(at(name));
    endpoint_.reset();  // the tests count from here
  }

  // A disk image whose every MiB differs, so a part sent twice or out of order shows.
  void write_image(const std::string& name, std::size_t bytes) const {
    std::ofstream out(at(name), std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t written = 0, round = 0; written < bytes; ++round) {
      for (std::size_t i = 0; i < block.size(); i += 8) block[i] = static_cast<char>((round * 31 + i / 8) & 0xFF);
      const std::size_t size = std::min(block.size(), bytes - written);
      out.write(block.data(), static_cast<std::streamsize>(size));
      written += size;
    }
    ASSERT_TRUE(out.good());
  }

  static std::map<std::string, SourceServer> by_host(const MigrationProject& project) {
    std::map<std::string, SourceServer> servers;
    for (const auto& server : project.servers) servers[server.hostname] = server;
    return servers;
  }

  fs::path folder_;
  LoopbackEndpoint endpoint_{LoopbackTransport::https};
};

}  // namespace varnmoor::cli_test
