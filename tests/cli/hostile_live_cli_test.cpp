// varnmoor-cli live against peers that misbehave: one that echoes every
// request back in its refusal, one that fails the first attempt, and a
// credentials folder planted by someone else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cli_process.h"
#include "credentials_store/credentials_store.h"
#include "support/keep_alive_server.h"
#include "support/loopback_endpoint.h"
#include "util/file_io.h"

namespace varnmoor::cli_test {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackEndpoint;

constexpr const char* ACCESS_KEY = "ASIAECHOCLIEXAMPLE";
constexpr const char* ECHO_SECRET = "cli/Echo+Secret/0123456789abcdef";
constexpr const char* TOKEN = "IQoJb3JpZ2luX2VjEcho/CLI+Session/Token0123456789==";

class HostileLiveCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder_template[] = "/tmp/varnmoor-hostile-cli-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder_ = folder_template;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path at(const std::string& name) const { return folder_ / name; }
  CliResult cli(const std::vector<std::string>& args, const CliSetup& setup) const {
    return run_cli(folder_, args, setup);
  }

  fs::path folder_;
};

// A peer that quotes the request in its refusal (a misconfigured proxy, a
// hostile endpoint) once put the session token into the console, the log, the
// project file and the report. Now none of them holds a credential value.
TEST_F(HostileLiveCliTest, AnEchoingPeerGetsNoCredentialIntoAnyOutputFileOrReport) {
  testing::KeepAliveServer echo({}, testing::echoing_error_reply);
  const std::string url = "http://127.0.0.1:" + std::to_string(echo.port());
  const CliSetup temporary{.environment = {std::string("AWS_ACCESS_KEY_ID=") + ACCESS_KEY,
                                           std::string("AWS_SECRET_ACCESS_KEY=") + ECHO_SECRET,
                                           std::string("AWS_SESSION_TOKEN=") + TOKEN}};
  const CliSetup plain{};
  ASSERT_EQ(cli({"sample", "fleet.csv"}, plain).status, 0);
  ASSERT_EQ(cli({"import", "fleet.csv", "-o", "plan.json"}, plain).status, 0);
  ASSERT_EQ(cli({"target", "plan.json", "--simulated", "--bucket", "vm-images"}, plain).status, 0);

  const CliResult connect = cli({"connect", "--endpoint-url", url}, temporary);
  EXPECT_EQ(connect.status, 1);
  EXPECT_NE(connect.err.find("AccessDenied - Request refused: POST / HTTP/1.1"), std::string::npos) << connect.err;
  const CliResult run = cli({"run", "plan.json", "--live", "--yes", "--endpoint-url", url, "-o", "done.json",
                             "--only", "erp-app-01,legacy-aix-01"},
                            temporary);
  EXPECT_EQ(run.status, 1) << run.err;
  write_file_atomic(at("run.log"), run.out);
  const CliResult report = cli({"report", "done.json", "-o", "report.html", "--log", "run.log"}, plain);
  ASSERT_EQ(report.status, 0) << report.err;

  ASSERT_GE(echo.requests().size(), 3u);
  const std::string head = echo.requests().front();
  ASSERT_NE(head.find(std::string("x-amz-security-token: ") + TOKEN), std::string::npos) << "the peer saw it";
  const std::string authorization = head.substr(head.find("authorization: ") + 15,
                                                head.find("\r\n", head.find("authorization: ")) - head.find("authorization: ") - 15);
  const std::string done = read_file(at("done.json"));
  EXPECT_NE(done.find("Request refused: POST"), std::string::npos) << "the last errors quote the peer";
  EXPECT_NE(read_file(at("report.html")).find("Request refused: POST"), std::string::npos);
  const std::pair<const char*, std::string> outputs[] = {
      {"connect, standard output", connect.out}, {"connect, standard error", connect.err},
      {"run, standard output (the log)", run.out}, {"run, standard error", run.err},
      {"the project file", done},                 {"the report", read_file(at("report.html"))},
  };
  for (const auto& [name, text] : outputs) {
    SCOPED_TRACE(name);
    for (const std::string& secret : {std::string(TOKEN), std::string(ECHO_SECRET), authorization,
                                      std::string("IQoJb3JpZ2luX2VjEcho")}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
    }
  }
}

// The connection test says which attempt it is on when one fails.
TEST_F(HostileLiveCliTest, TheConnectionTestSaysWhichAttemptItIsOn) {
  LoopbackEndpoint endpoint;
  endpoint.chaos(testing::ChaosKind::server_error, 1, {"GetCallerIdentity"});
  const CliSetup keys{.environment = {std::string("AWS_ACCESS_KEY_ID=") + testing::LOOPBACK_ACCESS_KEY,
                                      std::string("AWS_SECRET_ACCESS_KEY=") + testing::LOOPBACK_SECRET_KEY}};
  const CliResult connect = cli({"connect", "--endpoint-url", endpoint.url()}, keys);
  EXPECT_EQ(connect.status, 0) << connect.err;
  EXPECT_EQ(connect.err.rfind("varnmoor-cli: sts.GetCallerIdentity: attempt 1 of 3 failed (HTTP 500 ", 0), 0u)
      << connect.err;
  EXPECT_NE(connect.err.find("); trying again, attempt 2 of 3\n"), std::string::npos) << connect.err;
}

// As another user, a link to someone else's folder with a planted key and
// credentials made connect sign with the planted keys. The folder is refused
// with what to do, and nothing is sent.
TEST_F(HostileLiveCliTest, APlantedCredentialsFolderIsRefusedBeforeAnyRequest) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder someone else's";
  LoopbackEndpoint endpoint;
  const fs::path theirs = at("theirs");
  fs::create_directories(theirs / credentials_store::APP_DIR_NAME);
  write_file_atomic(theirs / credentials_store::APP_DIR_NAME / credentials_store::CRED_FILE,
                    R"({"aws_access_key_id": "AKIDLOOPBACKEXAMPLE", "aws_secret_access_key": "loopback/secret+key"})");
  for (const fs::path& path : {theirs, theirs / credentials_store::APP_DIR_NAME,
                               theirs / credentials_store::APP_DIR_NAME / credentials_store::CRED_FILE}) {
    ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
  }
  fs::create_directory_symlink(theirs / credentials_store::APP_DIR_NAME, at(std::string(credentials_store::APP_DIR_NAME)));
  const CliResult connect = cli({"connect", "--endpoint-url", endpoint.url()}, {});
  EXPECT_EQ(connect.status, 2);
  EXPECT_NE(connect.err.find("belongs to uid 4242, not to you"), std::string::npos) << connect.err;
  EXPECT_NE(connect.err.find("nothing was read from it"), std::string::npos) << connect.err;
  EXPECT_EQ(endpoint.counts().requests(), 0);
}

}  // namespace
}  // namespace varnmoor::cli_test
