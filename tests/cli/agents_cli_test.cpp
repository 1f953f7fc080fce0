// varnmoor-cli agents and run --push-agents against a real OpenSSH server on
// 127.0.0.1 standing in for a source host, a fake installer served by a
// loopback HTTP server, and the loopback AWS endpoint. Every address is loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../discovery/sshd_server.h"
#include "live_cli_fixture.h"

namespace varnmoor::cli_test {
namespace {

using testing::SshdServer;

constexpr const char* HOST = "agent-host-01";

std::string fixture(const std::string& relative) {
  return std::string(VARNMOOR_SOURCE_DIR) + "/tests/fixtures/" + relative;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A loopback HTTP server of a folder (the installer's download location).
class FileServer {
 public:
  explicit FileServer(const fs::path& root) : port_(testing::free_port()) {
    pid_ = testing::spawn({VARNMOOR_PYTHON3, "-m", "http.server", std::to_string(port_), "--bind", "127.0.0.1",
                           "--directory", root.string()},
                          (root.parent_path() / "http.log").string());
    if (!testing::wait_for_port(port_, 10.0)) throw std::runtime_error("the file server did not start");
  }
  ~FileServer() { testing::stop_process(pid_); }
  // The installer location template for the agents command.
  std::string url_template() const { return "http://127.0.0.1:" + std::to_string(port_) + "/{region}"; }

 private:
  int port_;
  pid_t pid_ = 0;
};

class AgentsCliTest : public LiveCliTest {
 protected:
  void SetUp() override {
    LiveCliTest::SetUp();
    fs::create_directories(fake_bin());
    fs::create_directories(at("downloads/us-east-1/latest/linux"));
    sshd_.emplace(fixture("agents/agent_host_shell.sh") + " " + fake_bin().string() + " " + command_log().string());
    files_.emplace(at("downloads"));
    // The fake installer, told where to write its flags and whom to register.
    std::string installer = testing::slurp(fixture("agents/fake_installer.sh"));
    installer = replaced(installer, "@ARGS_FILE@", at("installer-args").string());
    installer = replaced(installer, "@CONTROL_URL@", "http://127.0.0.1:" + std::to_string(endpoint_.port()));
    installer = replaced(installer, "@HOSTNAME@", HOST);
    write("downloads/us-east-1/latest/linux/aws-replication-installer-init", installer);
    // A host where the login may use sudo without a password.
    fake_command("sudo", "#!/bin/sh\n[ \"$1\" = -n ] && shift\nexec \"$@\"\n");
    // One MGN server on this machine's loopback address, reached on the test's sshd.
    write("hosts.csv", std::string("hostname,ip_address,os_name,cpus,ram_gb,total_disk_gb,method,wave,login_user\n") +
                           HOST + ",127.0.0.1,Ubuntu 22.04,2,4,20,mgn,2," + SshdServer::user() + "\n");
    ASSERT_EQ(cli({"import", "hosts.csv", "-o", "plan.json"}).status, 0);
    MigrationProject project = MigrationProject::load(at("plan.json"));
    ASSERT_EQ(project.servers.size(), 1u);
    ASSERT_EQ(project.servers[0].login_user, SshdServer::user());  // from the CSV column
    project.servers[0].ssh_port = sshd_->port();
    project.save(at("plan.json"));
  }

  fs::path fake_bin() const { return at("fake-bin"); }
  fs::path command_log() const { return at("ssh-commands.log"); }
  void fake_command(const std::string& name, const std::string& script) const {
    write("fake-bin/" + name, script);
    fs::permissions(fake_bin() / name, fs::perms::owner_all);
  }

  // `agents` live, against the loopback endpoint, with the test's SSH key.
  std::vector<std::string> agents(std::vector<std::string> extra,
                                  const std::optional<std::string>& installer_url = std::nullopt) const {
    std::vector<std::string> args{"agents", "plan.json", "--live", "--ssh-key", sshd_->client_key().string(),
                                  "--agent-installer-url", installer_url.value_or(files_->url_template())};
    args.insert(args.end(), extra.begin(), extra.end());
    if (std::find(args.begin(), args.end(), "--endpoint-url") == args.end()) return live(args);
    args.insert(args.end(), {"--ca-bundle", endpoint_.ca_bundle()});
    return args;
  }

  std::optional<SshdServer> sshd_;
  std::optional<FileServer> files_;
};

std::string closed_port_url(const std::string& scheme) {
  return scheme + "://127.0.0.1:" + std::to_string(testing::free_port());
}

// Each prerequisite passes on a healthy host and fails where the host falls short of it.
TEST_F(AgentsCliTest, CheckPassesAndFailsPerPrerequisite) {
  const struct {
    const char* name;
    const char* command;  // a fake command on the host, "name=script"
    std::vector<std::string> extra;
    bool installer_unreachable;
    const char* failure;  // the failed check's line; empty: every check passes
  } cases[] = {
      {"healthy host", "", {}, false, ""},
      {"no sudo", "id", {}, false, "root: neither root nor passwordless sudo"},
      {"full /tmp", "df", {}, false, "disk /tmp: 0 MB free, 512 MB needed"},
      {"443 unreachable", "", {"--endpoint-url", closed_port_url("https")}, false, "443 127.0.0.1:"},
      {"download unreachable", "", {}, true, "download: the host cannot download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(fake_bin() / "id");
    fs::remove(fake_bin() / "df");
    if (std::string(c.command) == "id") {
      fake_command("id", "#!/bin/sh\necho 1000\n");
      fake_command("sudo", "#!/bin/sh\necho 'sudo: a password is required' >&2\nexit 1\n");
    } else {
      fake_command("sudo", "#!/bin/sh\n[ \"$1\" = -n ] && shift\nexec \"$@\"\n");
    }
    if (std::string(c.command) == "df") {
      fake_command("df", "#!/bin/sh\nif [ \"$2\" = /tmp ]; then printf 'Filesystem 1024-blocks Used Available "
                         "Capacity Mounted on\\ntmpfs 100 100 0 100%% /tmp\\n'; else exec /bin/df \"$@\"; fi\n");
    }
    const auto installer = c.installer_unreachable ? std::optional(closed_port_url("http") + "/{region}") : std::nullopt;
    std::vector<std::string> extra{"--check"};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    const CliResult result = cli(agents(extra, installer));
    const bool healthy = std::string(c.failure).empty();
    EXPECT_EQ(result.status, healthy ? 0 : 1) << result.out << result.err;
    EXPECT_NE(result.out.find(std::string(HOST) + " "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(healthy ? "Summary: 1 host(s): 1 passed, 0 failed" : "1 failed"), std::string::npos)
        << result.out;
    if (!healthy) EXPECT_NE(result.out.find(c.failure), std::string::npos) << result.out;
  }
  // Nothing was installed and nothing was sent to AWS.
  EXPECT_FALSE(fs::exists(at("installer-args")));
  EXPECT_EQ(endpoint_.counts().requests(), 0);
}

TEST_F(AgentsCliTest, InstallRunsTheInstallerWithTemporaryKeysAndRecordsTheMgnId) {
  const CliResult result = cli(agents({"--install", "--yes", "--poll-interval", "1"}));
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find(std::string(HOST) + " "), std::string::npos);
  EXPECT_NE(result.out.find("installed  MGN source server s-"), std::string::npos) << result.out;

  // The installer got one-hour keys of GetSessionToken, never the operator's, with the unattended flags.
  const std::string args = testing::slurp(at("installer-args"));
  EXPECT_NE(args.find("--no-prompt\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--region\nus-east-1\n"), std::string::npos) << args;
  EXPECT_EQ(args.find(testing::LOOPBACK_ACCESS_KEY), std::string::npos);
  EXPECT_EQ(args.find(testing::LOOPBACK_SECRET_KEY), std::string::npos);
  const Json identity = endpoint_.control("identity");
  ASSERT_EQ(identity["issued"].size(), 1u) << identity.dump();
  const std::string temporary_key = identity["issued"][0]["key"];
  EXPECT_NE(args.find("--aws-access-key-id\n" + temporary_key + "\n"), std::string::npos) << args;
  ASSERT_EQ(identity["assumed"].size(), 1u);
  EXPECT_EQ(identity["assumed"][0]["operation"], "GetSessionToken");
  EXPECT_EQ(identity["assumed"][0]["DurationSeconds"], "3600");
  const auto flag_value = [&args](const std::string& flag) {
    const std::size_t at = args.find(flag + "\n");
    return at == std::string::npos ? std::string() : args.substr(at + flag.size() + 1, args.find('\n', at + flag.size() + 1) - at - flag.size() - 1);
  };
  const std::string secret = flag_value("--aws-secret-access-key");
  const std::string token = flag_value("--aws-session-token");
  ASSERT_FALSE(secret.empty());
  ASSERT_FALSE(token.empty());

  // The host's command lines held no key: the script came on standard input.
  const std::string commands = testing::slurp(command_log());
  for (const std::string& value : {temporary_key, secret, token}) {
    EXPECT_EQ(commands.find(value), std::string::npos);
  }
  EXPECT_NE(commands.find("bash -s"), std::string::npos) << commands;

  // No credential value in the output (the installer printed its secret), the project or the report.
  const std::string project_text = testing::slurp(at("plan.json"));
  ASSERT_EQ(cli({"report", "plan.json", "-o", "report.html"}).status, 0);
  const std::string report = testing::slurp(at("report.html"));
  for (const std::string& value : {temporary_key, secret, token, std::string(testing::LOOPBACK_SECRET_KEY)}) {
    for (const std::string* text : {&result.out, &result.err, &project_text, &report}) {
      EXPECT_EQ(text->find(value), std::string::npos) << value;
    }
  }
  EXPECT_NE(result.out.find("[REDACTED]"), std::string::npos) << result.out;

  // The MGN id is recorded with the host's state.
  const MigrationProject project = MigrationProject::load(at("plan.json"));
  const std::string id = project.servers[0].run->mgn_source_server_id;
  EXPECT_EQ(id.rfind("s-", 0), 0u) << id;
  EXPECT_EQ(project.servers[0].run->status_detail, "agent installed");
  EXPECT_NE(result.out.find(id), std::string::npos);

  // Once MGN lists the host, a second install skips it unless told to reinstall.
  fs::remove(at("installer-args"));
  const CliResult again = cli(agents({"--install", "--yes"}));
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("skipped    MGN source server " + id), std::string::npos) << again.out;
  EXPECT_FALSE(fs::exists(at("installer-args")));
}

TEST_F(AgentsCliTest, AnInstallerThatFailsIsRecordedAsFailed) {
  write("downloads/us-east-1/latest/linux/aws-replication-installer-init", "#!/bin/sh\necho broken >&2\nexit 7\n");
  const CliResult result = cli(agents({"--install", "--yes"}));
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("FAILED     the installer ended with status 7"), std::string::npos) << result.out;
  const MigrationProject project = MigrationProject::load(at("plan.json"));
  EXPECT_EQ(project.servers[0].run->status_detail, "agent install failed: the installer ended with status 7");
  EXPECT_TRUE(project.servers[0].run->mgn_source_server_id.empty());
}

TEST_F(AgentsCliTest, WaveSelectionRefusesAWaveTheProjectLacks) {
  const CliResult result = cli(agents({"--check", "--wave", "5"}));
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--wave names wave(s) no server of the project is in: 5; the project's waves are 2"), std::string::npos) << result.err;
  EXPECT_EQ(cli({"agents", "plan.json"}).status, 2);  // neither --check nor --install
}

}  // namespace
}  // namespace varnmoor::cli_test

namespace varnmoor::cli_test {
namespace {

// The run installs the agent itself instead of logging the command, then goes on to Migrated.
TEST_F(AgentsCliTest, RunWithPushAgentsTakesTheServerFromAgentInstallingToMigrated) {
  const CliResult target = cli(live({"target", "plan.json", "--live", "--bucket", testing::LOOPBACK_BUCKET}));
  ASSERT_EQ(target.status, 0) << target.err;
  const CliResult result = cli(live({"run", "plan.json", "--live", "--yes", "--push-agents", "--poll-interval", "1",
                                     "--ssh-key", sshd_->client_key().string(), "--agent-installer-url",
                                     files_->url_template()}));
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out.find("Run this on the source host"), std::string::npos);
  const std::size_t installing = result.out.find("Installing the replication agent on the source host");
  const std::size_t installed = result.out.find("Replication agent installed; waiting for it to register with MGN");
  ASSERT_NE(installing, std::string::npos) << result.out;
  ASSERT_NE(installed, std::string::npos) << result.out;
  EXPECT_LT(installing, installed);
  EXPECT_NE(testing::slurp(at("installer-args")).find("--no-prompt"), std::string::npos);
  const MigrationProject project = MigrationProject::load(at("plan.json"));
  EXPECT_EQ(project.servers[0].state, ServerState::COMPLETED);
  EXPECT_FALSE(project.servers[0].run->mgn_source_server_id.empty());
  const std::string project_text = testing::slurp(at("plan.json"));
  const std::string args = testing::slurp(at("installer-args"));
  const std::size_t secret_at = args.find("--aws-secret-access-key\n") + 24;
  const std::string secret = args.substr(secret_at, args.find('\n', secret_at) - secret_at);
  ASSERT_FALSE(secret.empty());
  EXPECT_EQ(result.out.find(secret), std::string::npos);
  EXPECT_EQ(project_text.find(secret), std::string::npos);
}

// Without --push-agents the run shows the command, with the installer's flags, and connects to no host.
TEST_F(AgentsCliTest, SimulatedRunWithoutPushShowsTheInstallerCommand) {
  ASSERT_EQ(cli({"target", "plan.json", "--simulated", "--bucket", "my-images"}).status, 0);
  const CliResult result = cli({"run", "plan.json", "--speed", "100000", "--no-test", "--no-cutover"});
  EXPECT_NE(result.out.find("sudo ./aws-replication-installer-init --region us-east-1 --aws-access-key-id "
                            "<ACCESS_KEY_ID> --aws-secret-access-key <SECRET_ACCESS_KEY>"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(testing::slurp(command_log()), "");
}

// The simulated hosts play the check and the install, and failure injection fails some checks.
TEST_F(AgentsCliTest, SimulatedHostsPlayTheCheckAndTheInstall) {
  const CliResult check = cli({"agents", "plan.json", "--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("1 passed, 0 failed"), std::string::npos) << check.out;
  const CliResult failing = cli({"agents", "plan.json", "--check", "--failure-rate", "1"});
  EXPECT_EQ(failing.status, 1) << failing.out;
  EXPECT_NE(failing.out.find("FAILED"), std::string::npos);
  const CliResult install = cli({"agents", "plan.json", "--install", "--yes"});
  EXPECT_EQ(install.status, 0) << install.out << install.err;
  EXPECT_NE(install.out.find("installed  MGN source server s-"), std::string::npos) << install.out;
  EXPECT_EQ(testing::slurp(command_log()), "");  // no host was connected to
  EXPECT_EQ(MigrationProject::load(at("plan.json")).servers[0].run->status_detail, "agent installed");
}

}  // namespace
}  // namespace varnmoor::cli_test

namespace varnmoor::cli_test {
namespace {

// The installer always gets temporary keys: a session token of long-term keys,
// the --agent-role role's, or the operator's own keys where they are already temporary.
TEST_F(AgentsCliTest, TheInstallersKeysAreTemporaryWhateverTheOperatorSignsWith) {
  write(".aws/credentials", std::string("[base]\naws_access_key_id = ") + testing::LOOPBACK_ACCESS_KEY +
                                "\naws_secret_access_key = " + testing::LOOPBACK_SECRET_KEY + "\n");
  write(".aws/config", "[profile ops]\nrole_arn = arn:aws:iam::123456789012:role/ops\nsource_profile = base\n");
  const struct {
    const char* name;
    std::vector<std::string> extra;
    CliSetup setup;
    const char* operation;  // the STS call this install made
    const char* role;       // its RoleArn, for AssumeRole
    bool one_hour;          // made for the installer: DurationSeconds 3600
  } cases[] = {
      {"long-term keys", {}, ENVIRONMENT_CREDENTIALS, "GetSessionToken", "", true},
      {"agent role",
       {"--agent-role", "arn:aws:iam::123456789012:role/MgnAgentInstall"},
       ENVIRONMENT_CREDENTIALS,
       "AssumeRole",
       "arn:aws:iam::123456789012:role/MgnAgentInstall",
       true},
      // The profile's own role: its keys are handed on, and no other call is made.
      {"temporary operator keys", {"--profile", "ops"}, CliSetup{}, "AssumeRole", "arn:aws:iam::123456789012:role/ops",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t calls_before = endpoint_.control("identity")["assumed"].size();
    std::vector<std::string> extra{"--install", "--yes", "--reinstall", "--poll-interval", "1"};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    const CliResult result = cli(agents(extra), c.setup);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const Json identity = endpoint_.control("identity");
    ASSERT_EQ(identity["assumed"].size(), calls_before + 1) << identity.dump();  // one STS call per install
    const Json& call = identity["assumed"].back();
    EXPECT_EQ(call["operation"], c.operation);
    if (*c.role) EXPECT_EQ(call["RoleArn"], c.role);
    if (c.one_hour) EXPECT_EQ(call["DurationSeconds"], "3600");
    // The installer got the keys that call issued, never the long-term ones.
    const std::string args = testing::slurp(at("installer-args"));
    const std::string issued = identity["issued"].back()["key"];
    EXPECT_NE(args.find("--aws-access-key-id\n" + issued + "\n"), std::string::npos) << args;
    EXPECT_EQ(args.find(testing::LOOPBACK_SECRET_KEY), std::string::npos);
  }
}

}  // namespace
}  // namespace varnmoor::cli_test

namespace varnmoor::cli_test {
namespace {

// The installer location is a setting: the saved agent_installer_url, unless --agent-installer-url is given.
TEST_F(AgentsCliTest, InstallerLocationComesFromTheSavedSetting) {
  const std::vector<std::string> check = live({"agents", "plan.json", "--check", "--live", "--ssh-key",
                                               sshd_->client_key().string()});
  write(".varnmoor/settings.json", "{\"agent_installer_url\": \"" + files_->url_template() + "\"}");
  const CliResult saved = cli(check);
  EXPECT_EQ(saved.status, 0) << saved.out << saved.err;

  write(".varnmoor/settings.json", "{\"agent_installer_url\": \"" + closed_port_url("http") + "/{region}\"}");
  const CliResult unreachable = cli(check);
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_NE(unreachable.out.find("download: the host cannot download http://127.0.0.1:"), std::string::npos)
      << unreachable.out;
  std::vector<std::string> with_option = check;
  with_option.insert(with_option.end(), {"--agent-installer-url", files_->url_template()});
  EXPECT_EQ(cli(with_option).status, 0);
}

}  // namespace
}  // namespace varnmoor::cli_test
