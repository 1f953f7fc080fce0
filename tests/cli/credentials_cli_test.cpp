// varnmoor-cli's credentials chain end to end against the loopback endpoint:
// every kind of profile and the chain's order without one, each compared with
// what boto3 finds in the same files; the failures that must stop before
// anything reaches the account; MFA and a credential process's own question
// on a terminal; a credential process failing on a refresh mid-run; a long run
// whose role keys expire every 20 seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "cli_process.h"
#include "models/project.h"
#include "support/loopback_endpoint.h"
#include "util/file_io.h"
#include "util/json.h"

namespace varnmoor::cli_test {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackEndpoint;
using testing::LoopbackTransport;

constexpr const char* ROLE_ARN = "arn:aws:iam::123456789012:role/migration";
constexpr const char* MFA_SERIAL_ARN = "arn:aws:iam::123456789012:mfa/operator";

// Reads the access key id out of a logged request's Signature Version 4 header, where the
// credential is written as key id, slash, scope. "Credential=KEY/scope/..." gives "KEY"; a request
// without that field gives an empty string. The key id shows which credentials signed the request,
// which the answer alone would not tell.
std::string signing_key_of(const Json& request) {
  const std::string authorization = testing::logged_header(request, "Authorization");
  const std::size_t start = authorization.find("Credential=");
  if (start == std::string::npos) return {};
  const std::size_t from = start + std::string("Credential=").size();
  return authorization.substr(from, authorization.find('/', from) - from);
}

// Returns the rest of the line after the first occurrence of the label. The label must carry the
// exact padding of the printed output, as in "ARN:         ", or the value would come back with
// leading spaces. A missing label gives an empty string; a last line without a newline is read to
// its end.
std::string value_after(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return {};
  const std::size_t from = at + label.size();
  return text.substr(from, text.find('\n', from) - from);
}

class CredentialsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder_template[] = "/tmp/varnmoor-credentials-cli-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder_ = folder_template;
    const std::string process = std::string("python3 ") + VARNMOOR_SOURCE_DIR +
                                "/tests/fixtures/credentials/credential_process.py";
    write(".aws/credentials", std::string("[base]\naws_access_key_id = ") + testing::LOOPBACK_ACCESS_KEY +
                                  "\naws_secret_access_key = " + testing::LOOPBACK_SECRET_KEY + "\n");
    write("token", "eyJ.web.identity");
    write(".aws/config",
          "[profile role]\nrole_arn = " + std::string(ROLE_ARN) + "\nsource_profile = base\nexternal_id = ext-1\n"
          "role_session_name = table\nduration_seconds = 900\nregion = eu-west-2\n"
          "[profile chained]\nrole_arn = arn:aws:iam::123456789012:role/second\nsource_profile = role\n"
          "role_session_name = second\n"
          "[profile webid]\nrole_arn = " + ROLE_ARN + "\nweb_identity_token_file = " + at("token").string() +
          "\nrole_session_name = web\n"
          "[profile proc]\ncredential_process = " + process + " keys " + testing::LOOPBACK_ACCESS_KEY + " " +
          testing::LOOPBACK_SECRET_KEY + "\n"
          "[profile sso]\nsso_session = corp\nsso_account_id = 123456789012\nsso_role_name = Migrator\n"
          "[sso-session corp]\nsso_start_url = https://corp.example/start\nsso_region = us-east-1\n"
          "[profile sso-legacy]\nsso_start_url = https://legacy.example/start\nsso_region = us-east-1\n"
          "sso_account_id = 123456789012\nsso_role_name = Legacy\n"
          "[profile env-role]\nrole_arn = " + ROLE_ARN + "\ncredential_source = Environment\nrole_session_name = env\n"
          "[profile instance-role]\nrole_arn = " + ROLE_ARN + "\ncredential_source = Ec2InstanceMetadata\n"
          "role_session_name = from-instance\n"
          "[profile task-role]\nrole_arn = " + ROLE_ARN + "\ncredential_source = EcsContainer\nrole_session_name = from-task\n"
          "[profile mfa]\nrole_arn = " + ROLE_ARN + "\nsource_profile = base\nmfa_serial = " + MFA_SERIAL_ARN +
          "\nrole_session_name = mfa\n"
          "[profile cycle-a]\nrole_arn = " + ROLE_ARN + "\nsource_profile = cycle-b\n"
          "[profile cycle-b]\nrole_arn = " + ROLE_ARN + "\nsource_profile = cycle-a\n"
          "[profile orphan]\nrole_arn = " + ROLE_ARN + "\nsource_profile = missing\n"
          "[profile failing]\ncredential_process = " + process + " fail 4 'no keys for you'\n"
          "[profile stale]\ncredential_process = " + process + " keys " + testing::LOOPBACK_ACCESS_KEY + " " +
          testing::LOOPBACK_SECRET_KEY + " token -60\n"
          "[profile sso-expired]\nsso_session = stale\nsso_account_id = 123456789012\nsso_role_name = Migrator\n"
          "[sso-session stale]\nsso_start_url = https://stale.example/start\nsso_region = us-east-1\n"
          "[profile sso-never]\nsso_session = never\nsso_account_id = 123456789012\nsso_role_name = Migrator\n"
          "[sso-session never]\nsso_start_url = https://never.example/start\nsso_region = us-east-1\n"
          "[profile keyless]\nregion = eu-west-1\n");
    write_sso_cache("corp", "cached-corp-token", 3600);
    write_sso_cache("https://legacy.example/start", "cached-legacy-token", 3600);
    write_sso_cache("stale", "stale-token", -60);
    endpoint_.control("identity", {{"sso_token", "cached-corp-token"}});
    endpoint_.control("identity", {{"sso_token", "cached-legacy-token"}});
    endpoint_.control("identity", {{"sso_token", "stale-token"}});
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The name must be relative: joining an absolute path with the / operator would drop folder_ and
  // point outside the test's folder.
  fs::path at(const std::string& name) const { return folder_ / name; }
  // Creates the parent folders first, so nested names such as .aws/sso/cache/x.json work in a
  // folder that is still empty.
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories(at(name).parent_path());
    write_file_atomic(at(name), text);
  }
  // The login cache `aws sso login` leaves: named by the SHA-1 of the session name or start URL.
  void write_sso_cache(const std::string& key, const std::string& token, int seconds_left) const {
    // Python prints two lines: stamp[0] is the SHA-1 in hex and stamp[1] the expiry in UTC. A
    // negative seconds_left puts the expiry in the past, so -60 gives a token that ended a minute
    // ago.
    const Json stamp = run_python("import hashlib,sys,time; print(hashlib.sha1(sys.argv[1].encode()).hexdigest()); "
                                  "print(time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(time.time() + int(sys.argv[2]))))",
                                  {key, std::to_string(seconds_left)});
    const Json cache = {{"accessToken", token}, {"expiresAt", stamp[1]}, {"region", "us-east-1"}};
    write(".aws/sso/cache/" + stamp[0].get<std::string>() + ".json", dump_json(cache));
  }
  // Returns the script's standard output as an array with one string per line. The code is passed
  // to the shell in double quotes and each argument in single quotes, so the code may not contain
  // double quotes, dollar signs or backticks, and an argument may not contain a single quote.
  static Json run_python(const std::string& code, const std::vector<std::string>& args) {
    std::string command = "python3 -c \"" + code + "\"";
    for (const std::string& arg : args) command += " '" + arg + "'";
    Json lines = Json::array();
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    std::string line;
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
      line = buffer;
      while (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    // popen gives a null pointer when it cannot start the command; the reading loop is then
    // skipped, and pclose must not be called on it.
    if (pipe != nullptr) ::pclose(pipe);
    return lines;
  }

  // The environment both programs get: the endpoint through AWS_ENDPOINT_URL and AWS_CA_BUNDLE.
  std::vector<std::string> environment(const std::vector<std::string>& extra) const {
    // Apart from role and keyless, the profiles set no region of their own, so the default region
    // here serves the rest.
    std::vector<std::string> all{"AWS_ENDPOINT_URL=" + endpoint_.https_url(), "AWS_CA_BUNDLE=" + endpoint_.ca_bundle(),
                                 "AWS_DEFAULT_REGION=us-east-1"};
    // The prefix matches both AWS_EC2_METADATA_DISABLED and AWS_EC2_METADATA_SERVICE_ENDPOINT. A
    // case that names either one takes over the whole metadata setup, which is why the instance
    // cases also pass DISABLED=false themselves.
    bool metadata_named = false;
    for (const std::string& entry : extra) metadata_named = metadata_named || entry.starts_with("AWS_EC2_METADATA");
    if (!metadata_named) all.push_back("AWS_EC2_METADATA_DISABLED=true");  // never this machine's own metadata
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }
  // What boto3 finds with the same files and environment: {"key", "arn"} or {"error"}.
  Json boto3_identity(const std::string& profile, const std::vector<std::string>& extra) const {
    // env -i drops the variables of the machine running the test, so its own AWS settings cannot
    // change the answer. HOME points at the test's folder, which is where boto3 then looks for
    // .aws/config, .aws/credentials and the login cache.
    std::string command = "env -i PATH=/usr/bin:/bin HOME=" + folder_.string();
    for (const std::string& entry : environment(extra)) command += " '" + entry + "'";
    command += std::string(" python3 ") + VARNMOOR_SOURCE_DIR + "/tests/fixtures/aws_endpoint/botocore_identity.py '" +
               profile + "' 2>/dev/null";
    // Each line read replaces the one before, so only the last line of the script's output is
    // parsed.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) out = buffer;
    if (pipe != nullptr) ::pclose(pipe);
    // Output that is not JSON, including none, becomes an error object holding that text, so
    // callers have one shape to test with contains("error").
    try {
      return parse_json(out);
    } catch (const std::exception&) {
      return {{"error", "no answer: " + out}};
    }
  }
  // The ARN the endpoint issued `key` for; "" for its own long-term key.
  std::string issued_arn(const std::string& key) const {
    // Calling control with no settings reads the identity state back. The search matches key ids
    // as recorded by the endpoint; an id it never issued falls through to the empty string.
    const Json state = endpoint_.control("identity");
    for (const Json& issued : state["issued"]) {
      if (issued["key"] == key) return issued["arn"];
    }
    return {};
  }

  fs::path folder_;
  // The main transport is HTTPS, so the programs need ca_bundle() to accept its certificate.
  LoopbackEndpoint endpoint_{LoopbackTransport::https};
};

TEST_F(CredentialsCliTest, EveryKindOfProfileSignsAsBoto3FindsIt) {
  const std::string assumed = "arn:aws:sts::123456789012:assumed-role/";
  const std::string operator_arn = "arn:aws:iam::123456789012:user/migration-operator";
  const std::string env_keys[] = {std::string("AWS_ACCESS_KEY_ID=") + testing::LOOPBACK_ACCESS_KEY,
                                  std::string("AWS_SECRET_ACCESS_KEY=") + testing::LOOPBACK_SECRET_KEY};
  struct Case {
    const char* what;
    std::string profile;  // --profile; empty: the chain without one
    std::vector<std::string> environment;
    std::string arn;
    const char* source;
  };
  // Metadata endpoints are plain HTTP, as on an instance; the endpoint serves them beside its TLS.
  const std::string plain_url = "http://127.0.0.1:" + std::to_string(endpoint_.port());
  const std::string container = "AWS_CONTAINER_CREDENTIALS_FULL_URI=" + plain_url + "/_container/credentials";
  const Case cases[] = {
      {"static keys", "base", {}, operator_arn, "profile 'base'"},
      {"a role from a source profile", "role", {}, assumed + "migration/table", "profile 'role'"},
      {"a chain of roles", "chained", {}, assumed + "second/second", "profile 'chained'"},
      {"a web identity in a profile", "webid", {}, assumed + "migration/web", "profile 'webid'"},
      {"a credential process", "proc", {}, operator_arn, "profile 'proc'"},
      {"single sign-on with an sso_session", "sso", {}, assumed + "AWSReservedSSO_Migrator/operator", "profile 'sso'"},
      {"single sign-on, the older keys", "sso-legacy", {}, assumed + "AWSReservedSSO_Legacy/operator",
       "profile 'sso-legacy'"},
      {"a role over the environment's keys", "env-role", {env_keys[0], env_keys[1]}, assumed + "migration/env",
       "profile 'env-role'"},
      {"a role over the instance's role", "instance-role",
       {"AWS_EC2_METADATA_DISABLED=false", "AWS_EC2_METADATA_SERVICE_ENDPOINT=" + plain_url},
       assumed + "migration/from-instance", "profile 'instance-role'"},
      {"a role over the container's role", "task-role", {container, "AWS_CONTAINER_AUTHORIZATION_TOKEN=task-secret"},
       assumed + "migration/from-task", "profile 'task-role'"},
      {"--profile wins over the environment", "role", {env_keys[0], "AWS_SECRET_ACCESS_KEY=wrong"},
       assumed + "migration/table", "profile 'role'"},
      // Without --profile: the chain's order.
      {"the environment's keys come before AWS_PROFILE", "", {env_keys[0], env_keys[1], "AWS_PROFILE=role"},
       operator_arn, "environment"},
      {"a web identity from the environment", "",
       {"AWS_ROLE_ARN=" + std::string(ROLE_ARN), "AWS_WEB_IDENTITY_TOKEN_FILE=" + at("token").string(),
        "AWS_ROLE_SESSION_NAME=pod", "AWS_PROFILE=base"},
       assumed + "migration/pod", "web identity"},
      {"AWS_PROFILE", "", {"AWS_PROFILE=chained"}, assumed + "second/second", "profile 'chained'"},
      {"container credentials", "", {container, "AWS_CONTAINER_AUTHORIZATION_TOKEN=task-secret"},
       assumed + "varnmoor-task-role/task", "container"},
      {"instance metadata through IMDSv2", "",
       {"AWS_EC2_METADATA_DISABLED=false", "AWS_EC2_METADATA_SERVICE_ENDPOINT=" + plain_url},
       assumed + "varnmoor-instance-role/i-0123456789abcdef0", "instance metadata"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    endpoint_.reset();
    endpoint_.control("identity", {{"container_token", "task-secret"}});
    for (const char* token : {"cached-corp-token", "cached-legacy-token"}) endpoint_.control("identity", {{"sso_token", token}});
    std::vector<std::string> args{"connect"};
    if (!c.profile.empty()) args.insert(args.end(), {"--profile", c.profile});
    const CliResult connect = run_cli(folder_, args, {.environment = environment(c.environment)});
    ASSERT_EQ(connect.status, 0) << connect.err;
    EXPECT_EQ(value_after(connect.out, "ARN:         "), c.arn) << connect.out;
    EXPECT_EQ(value_after(connect.out, "Credentials: "), c.source);

    // Both requests of the test went with the keys the source gave for that identity.
    std::set<std::string> keys;
    for (const Json& request : endpoint_.requests()) {
      if (request["operation"] == "GetCallerIdentity" || request["operation"] == "DescribeRegions") {
        keys.insert(signing_key_of(request));
      }
    }
    ASSERT_EQ(keys.size(), 1u);
    const std::string key = *keys.begin();
    EXPECT_EQ(c.arn == operator_arn ? testing::LOOPBACK_ACCESS_KEY : issued_arn(key), c.arn == operator_arn ? key : c.arn);

    const Json peer = boto3_identity(c.profile, c.environment);
    ASSERT_FALSE(peer.contains("error")) << peer.dump();
    EXPECT_EQ(peer["arn"], c.arn) << "boto3 reads the same files alike";
    if (c.arn == operator_arn) EXPECT_EQ(peer["key"], key) << "the same long-term key";
  }
}

TEST_F(CredentialsCliTest, TheRoleIsAskedForWithTheProfilesSettings) {
  const CliResult connect = run_cli(folder_, {"connect", "--profile", "role"}, {.environment = environment({})});
  ASSERT_EQ(connect.status, 0) << connect.err;
  const Json assumed = endpoint_.control("identity")["assumed"];
  ASSERT_EQ(assumed.size(), 1u) << "one AssumeRole for the whole connection test";
  EXPECT_EQ(assumed[0]["RoleArn"], ROLE_ARN);
  EXPECT_EQ(assumed[0]["RoleSessionName"], "table");
  EXPECT_EQ(assumed[0]["ExternalId"], "ext-1");
  EXPECT_EQ(assumed[0]["DurationSeconds"], "900");
  EXPECT_EQ(assumed[0]["signed_by"], testing::LOOPBACK_ACCESS_KEY) << "signed with the source profile's keys";

  write(".aws/config", read_file(at(".aws/config")) + "[profile short]\nrole_arn = " + ROLE_ARN +
                           "\nsource_profile = base\nduration_seconds = 60\n");
  const CliResult refused = run_cli(folder_, {"connect", "--profile", "short"}, {.environment = environment({})});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("the duration_seconds of profile 'short' must be a whole number of seconds from 900 "
                             "to 43200"),
            std::string::npos)
      << refused.err;
}

// Also what the AWS command line refuses outright: a container endpoint over
// plain HTTP on a host that only looks like loopback (a name, never looked up),
// and a config file that names one profile in two sections.
TEST_F(CredentialsCliTest, ProfilesThatCannotGiveKeysStopBeforeAnyRequest) {
  const std::string port = std::to_string(endpoint_.port());
  write("twice/config", "[profile twice]\naws_access_key_id = AKIAFIRSTSECTION0000\n"
                        "[profile twice]\naws_secret_access_key = second-section-secret\n");
  const std::string twice = "Unable to parse config file: " + at("twice/config").string();
  struct Case {
    std::string profile;
    std::vector<std::string> environment;
    std::string message;
  };
  const Case cases[] = {
      {"cycle-a", {}, "the profiles 'cycle-a' -> 'cycle-b' -> 'cycle-a' form a cycle of source_profile"},
      {"orphan", {}, "the profile 'missing' (the source_profile of 'orphan') is not in "},
      {"failing", {}, "the credential_process of profile 'failing' (program python3) failed with exit status 4"},
      {"stale", {}, "Credentials were refreshed, but the refreshed credentials are still expired: the "
                    "credential_process of profile 'stale' gave keys that expired at "},
      {"sso-expired", {}, "the single sign-on session of profile 'sso-expired' has expired; run: aws sso login --profile sso-expired"},
      {"sso-never", {}, "the single sign-on session of profile 'sso-never' has not been started"},
      {"env-role", {}, "the profile 'env-role' takes its source credentials from the environment, but AWS_ACCESS_KEY_ID"},
      {"keyless", {}, "the profile 'keyless' holds no credentials"},
      {"", {"AWS_PROFILE=absent"}, "the profile 'absent' (from AWS_PROFILE) is not in "},
      {"",
       {"AWS_CONTAINER_CREDENTIALS_FULL_URI=http://127.evil.example:" + port + "/_container/credentials",
        "AWS_CONTAINER_AUTHORIZATION_TOKEN=task-secret"},
       "Unsupported host '127.evil.example'"},
      {"",
       {"AWS_CONTAINER_CREDENTIALS_FULL_URI=http://127.0.0.1@evil.example:" + port + "/_container/credentials",
        "AWS_CONTAINER_AUTHORIZATION_TOKEN=task-secret"},
       "holds a user name, which it must not"},
      {"twice", {"AWS_CONFIG_FILE=" + at("twice/config").string()}, twice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    endpoint_.reset();
    std::vector<std::string> args{"connect"};
    if (!c.profile.empty()) args.insert(args.end(), {"--profile", c.profile});
    const CliResult connect = run_cli(folder_, args, {.environment = environment(c.environment)});
    EXPECT_EQ(connect.status, 2) << connect.err;
    EXPECT_NE(connect.err.find(c.message), std::string::npos) << connect.err;
    EXPECT_EQ(connect.err.find("task-secret"), std::string::npos) << "a token is never shown";
    EXPECT_EQ(connect.err.find("second-section-secret"), std::string::npos) << "nor a value of the file";
    EXPECT_EQ(endpoint_.counts().requests(), 0) << "nothing reached the account";
    EXPECT_TRUE(boto3_identity(c.profile, c.environment).contains("error")) << "boto3 refuses these too";
  }
}

// A credential process that fails when its keys are renewed in the middle of a
// run, saying a secret on standard error: the operator sees what it said on
// standard error, while the server's failure, kept in the project file and
// shown by the report, names only the profile, the program and its exit status.
TEST_F(CredentialsCliTest, AFailedRefreshKeepsWhatTheProcessSaidOutOfTheRecords) {
  const std::string secret = "vault-token-hvs.S3CR3TFR0MVAULT";
  const std::string process = std::string("python3 ") + VARNMOOR_SOURCE_DIR +
                              "/tests/fixtures/credentials/credential_process.py";
  write(".aws/config", read_file(at(".aws/config")) + "[profile flaky]\ncredential_process = " + process + " once " +
                           testing::LOOPBACK_ACCESS_KEY + " " + testing::LOOPBACK_SECRET_KEY + " " +
                           at("first-run-done").string() + " '" + secret + " denied'\n");
  const CliSetup setup{.environment = environment({})};
  ASSERT_EQ(run_cli(folder_, {"sample", "fleet.csv"}, setup).status, 0);
  ASSERT_EQ(run_cli(folder_, {"import", "fleet.csv", "-o", "plan.json"}, setup).status, 0);
  const CliResult target = run_cli(folder_, {"target", "plan.json", "--live", "--profile", "base", "--bucket",
                                             testing::LOOPBACK_BUCKET}, setup);
  ASSERT_EQ(target.status, 0) << target.err;
  {
    MigrationProject project = MigrationProject::load(at("plan.json"));
    for (auto& server : project.servers) {
      if (server.hostname == "legacy-aix-01") server.run.edit().ami_id = "ami-0aa11bb22cc33dd44";
    }
    project.save(at("plan.json"));
  }
  endpoint_.reset();
  // The first keys serve until the launch is refused as expired; renewing them runs the process again.
  endpoint_.fail_next("RunInstances", 400, "RequestExpired", "Request has expired.");
  const CliResult run = run_cli(folder_, {"run", "plan.json", "--live", "--yes", "--profile", "flaky", "--only",
                                          "legacy-aix-01", "--poll-interval", "1"},
                                setup);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find(secret + " denied\n"), std::string::npos) << "what it said reaches the terminal: " << run.err;

  const MigrationProject project = MigrationProject::load(at("plan.json"));
  const auto server = std::find_if(project.servers.begin(), project.servers.end(),
                                   [](const SourceServer& s) { return s.hostname == "legacy-aix-01"; });
  ASSERT_NE(server, project.servers.end());
  EXPECT_EQ(server->state, ServerState::FAILED);
  EXPECT_NE(server->run->last_error.find(
                "the credential_process of profile 'flaky' (program python3) failed with exit status 3"),
            std::string::npos)
      << server->run->last_error;
  const CliResult report = run_cli(folder_, {"report", "plan.json"}, setup);
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_NE(report.out.find("failed with exit status 3"), std::string::npos) << "the failure is reported";
  const std::pair<const char*, std::string> kept[] = {
      {"the project file", read_file(at("plan.json"))}, {"the report", report.out}, {"the run's output", run.out}};
  for (const auto& [what, text] : kept) {
    EXPECT_EQ(text.find("S3CR3TFR0MVAULT"), std::string::npos) << what << " holds what the process said";
  }
  EXPECT_FALSE(fs::exists(at("plan.json.journal"))) << "the run's journal was folded into the project";
}

TEST_F(CredentialsCliTest, MfaCodeIsAskedOnTheTerminalOncePerKeys) {
  endpoint_.control("identity", {{"mfa", {{"serial", MFA_SERIAL_ARN}, {"code", "246810"}}}});
  {
    CliProcess connect(folder_, {"connect", "--profile", "mfa"},
                       {.environment = environment({}), .terminal_input = true});
    ASSERT_TRUE(connect.wait_for_error_output(std::string("Enter MFA code for ") + MFA_SERIAL_ARN + ": ", 60));
    connect.type("246810\n");
    const CliResult done = connect.finish();
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(value_after(done.out, "ARN:         "), "arn:aws:sts::123456789012:assumed-role/migration/mfa");
    const Json assumed = endpoint_.control("identity")["assumed"];
    ASSERT_EQ(assumed.size(), 1u) << "one code for both requests";
    EXPECT_EQ(assumed[0]["SerialNumber"], MFA_SERIAL_ARN);
  }
  {
    CliProcess wrong(folder_, {"connect", "--profile", "mfa"}, {.environment = environment({}), .terminal_input = true});
    ASSERT_TRUE(wrong.wait_for_error_output("Enter MFA code for ", 60));
    wrong.type("111111\n");
    const CliResult done = wrong.finish();
    EXPECT_EQ(done.status, 2);
    EXPECT_NE(done.err.find("assuming the role " + std::string(ROLE_ARN) + " of profile 'mfa' failed"), std::string::npos)
        << done.err;
    EXPECT_NE(done.err.find("MultiFactorAuthentication failed"), std::string::npos) << done.err;
  }
  const CliResult without_terminal = run_cli(folder_, {"connect", "--profile", "mfa"}, {.environment = environment({})});
  EXPECT_EQ(without_terminal.status, 2);
  EXPECT_NE(without_terminal.err.find("needs a code of the MFA device " + std::string(MFA_SERIAL_ARN) +
                                      ", and standard input is not a terminal"),
            std::string::npos)
      << without_terminal.err;
}

// A process that asks its own question on the terminal: its prompt shows as
// it is written, and it can read the answer, which a process of a group
// without the terminal could not (it would be stopped).
TEST_F(CredentialsCliTest, ACredentialProcessAsksItsOwnQuestionOnTheTerminal) {
  const std::string process = std::string("python3 ") + VARNMOOR_SOURCE_DIR +
                              "/tests/fixtures/credentials/credential_process.py";
  write(".aws/config", read_file(at(".aws/config")) + "[profile asks]\ncredential_process = " + process + " ask " +
                           testing::LOOPBACK_ACCESS_KEY + " " + testing::LOOPBACK_SECRET_KEY + " open-sesame\n");
  CliProcess connect(folder_, {"connect", "--profile", "asks"}, {.environment = environment({}), .terminal_input = true});
  ASSERT_TRUE(connect.wait_for_error_output("Vault password: ", 60));
  connect.type("open-sesame\n");
  const CliResult done = connect.finish_within(120);
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(value_after(done.out, "ARN:         "), "arn:aws:iam::123456789012:user/migration-operator");
}

// A run of more than a minute on role keys that live 20 seconds: renewed
// ahead of expiry by one fetch for all workers, never sent expired twice.
TEST_F(CredentialsCliTest, LongRunOnShortLivedRoleKeys) {
  const CliSetup setup{.environment = environment({})};
  // The project is built with the program's own commands, each using the file before it: sample
  // writes fleet.csv, import turns it into plan.json, and target adds the live settings.
  ASSERT_EQ(run_cli(folder_, {"sample", "fleet.csv"}, setup).status, 0);
  ASSERT_EQ(run_cli(folder_, {"import", "fleet.csv", "-o", "plan.json"}, setup).status, 0);
  const CliResult target = run_cli(folder_, {"target", "plan.json", "--live", "--profile", "role", "--bucket",
                                             testing::LOOPBACK_BUCKET}, setup);
  ASSERT_EQ(target.status, 0) << target.err;
  {
    std::ofstream(at("disk.vmdk"), std::ios::binary) << std::string(1 << 20, 'v');
    // Two servers need something the sample does not provide: win-sql-01 a disk image and
    // legacy-aix-01 an AMI id. With the eight hosts registered as agents below, they make up the
    // ten servers of the expected summary.
    MigrationProject project = MigrationProject::load(at("plan.json"));
    for (auto& server : project.servers) {
      if (server.hostname == "win-sql-01") server.image_path = at("disk.vmdk").string();
      if (server.hostname == "legacy-aix-01") server.run.edit().ami_id = "ami-0aa11bb22cc33dd44";
    }
    project.save(at("plan.json"));
  }
  // Drops the requests of the target command, so the signing keys collected at the end come from
  // the run alone. The short lifetime and the poll counts are set after it and before the run
  // starts.
  endpoint_.reset();
  endpoint_.control("identity", {{"lifetime_s", 20}});
  // Each poll is at least a second apart, so 65 polls of the image import make the run last over a minute.
  endpoint_.configure({{"import_polls", 65}, {"mgn_sync_polls", 10}});
  endpoint_.register_agents({"erp-app-01", "erp-db-01", "erp-db-02", "web-lb-01", "web-app-01", "web-app-02",
                             "win-file-01", "dev-jenkins-01"},
                            5);
  const auto started = std::chrono::steady_clock::now();
  const CliResult run = run_cli(folder_, {"run", "plan.json", "--live", "--yes", "--profile", "role", "--poll-interval",
                                          "1", "--concurrency", "10"},
                                setup);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Summary: 10 server(s): 10 Migrated, 0 Failed, 0 Cancelled"), std::string::npos) << run.out;
  // Makes sure the run really outlived several sets of keys; a quick run would make the renewal
  // checks below meaningless.
  EXPECT_GE(elapsed, 60.0);

  const Json identity = endpoint_.control("identity");
  // Counts the AssumeRole calls. Sixty seconds span three lifetimes of 20 seconds, and renewing
  // ahead of expiry makes at least four fetches. The upper bound allows one per 10 seconds plus
  // two: a 70-second run may make 70 / 10 + 2 = 9. Ten workers each fetching for themselves would
  // go past it.
  const std::size_t renewals = identity["assumed"].size();
  EXPECT_GE(renewals, 4u) << "20-second keys over a minute and more";
  EXPECT_LE(static_cast<double>(renewals), elapsed / 10.0 + 2) << "renewed ahead of expiry, not at every request";
  // One refusal per key is tolerated; a second would mean that a key already refused as expired
  // was used again.
  for (const auto& [key, refusals] : identity["expired_refusals"].items()) {
    EXPECT_LE(refusals.get<int>(), 1) << key << " was sent expired more than once";
  }
  std::set<std::string> signing_keys;
  // AssumeRole is skipped because the long-term key signs it, while the last check demands that
  // this key signed nothing else.
  for (const Json& request : endpoint_.requests()) {
    if (request["operation"] != "AssumeRole") signing_keys.insert(signing_key_of(request));
  }
  EXPECT_GE(signing_keys.size(), 4u) << "the workers' requests moved on to the renewed keys";
  EXPECT_EQ(signing_keys.count(testing::LOOPBACK_ACCESS_KEY), 0u) << "the long-term key signs only AssumeRole";
}

}  // namespace
}  // namespace varnmoor::cli_test
