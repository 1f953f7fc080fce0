// varnmoor-cli in live mode, end to end against the loopback AWS endpoint over
// HTTPS: the endpoint's test certificate authority is trusted through
// --ca-bundle and every request's signature is checked with botocore.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "cli_process.h"
#include "live_cli_fixture.h"
#include "credentials_store/credentials_store.h"
#include "models/project.h"
#include "stdlib_aws/digest.h"
#include "support/loopback_endpoint.h"
#include "util/file_io.h"

namespace varnmoor::cli_test {
namespace {

// Runs the command line program against a loopback endpoint and judges it from three sides: its
// exit status and text, the project file it saves, and what the endpoint logged or created. Where
// prepare_live_project sets up the plan, its closing reset makes the counts start at zero for the
// command under test, so agents and poll behaviour are set up after it. A command line that is
// refused exits with 2 and sends no request, while a declined question, a cancelled run or a
// service failure exits with 1.
TEST_F(LiveCliTest, SampleFleetMigratesLiveByMgnImportAndRebuild) {
  constexpr std::size_t IMAGE_SIZE_BYTES = std::size_t{150} << 20;
  // 150 << 20 is 157,286,400 bytes and the extra 12345 make 157,298,745, no whole number of MiB.
  // write_image therefore ends in a short block, and a tail that is lost or padded shows in the
  // size and digest checks below.
  prepare_live_project("plan.json", IMAGE_SIZE_BYTES + 12345);
  // The target command was given only a bucket, so these values show what it chose by itself and
  // saved.
  const MigrationProject planned = MigrationProject::load(at("plan.json"));
  EXPECT_EQ(planned.target.region, "us-east-1");
  EXPECT_EQ(planned.target.vpc_id, "vpc-0a1b2c3d4e5f60001");  // the window's preselection: first of each list
  EXPECT_EQ(planned.target.vpc_name, "main");
  EXPECT_EQ(planned.target.subnet_id, "subnet-0000000000000a001");
  EXPECT_EQ(planned.target.security_group_id, "sg-00000000000000001");
  EXPECT_EQ(planned.target.key_pair_name, "ops");
  // These eight hosts go through MGN; with the image server and the rebuild they make the 10
  // migrations the output must report.
  endpoint_.register_agents(MGN_HOSTS, 1);

  // The concurrency equals the fleet size, so no server has to wait for another to finish. --yes
  // is needed because this child has no terminal to ask on.
  const CliResult run =
      cli(live({"run", "plan.json", "--live", "--yes", "--poll-interval", "1", "--concurrency", "10"}));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Starting 10 migration(s) against LIVE AWS | region=us-east-1"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Summary: 10 server(s): 10 Migrated, 0 Failed, 0 Cancelled"), std::string::npos) << run.out;

  // The endpoint's own state is the second witness: every id the program recorded is looked up in
  // it, so an id that was invented or mixed up between servers is caught.
  const Json state = endpoint_.control("state");
  std::map<std::string, Json> instances;
  for (const Json& instance : state["ec2"]["instances"]) instances[instance["id"].get<std::string>()] = instance;
  std::set<std::string> jobs;
  for (const Json& job : state["mgn"]["jobs"]) jobs.insert(job["jobID"].get<std::string>());
  std::set<std::string> source_servers;
  for (const Json& server : state["mgn"]["source_servers"]) {
    source_servers.insert(server["sourceServerID"].get<std::string>());
  }

  // Loaded again because `planned` holds the state before the run; only the file shows what the
  // child process saved.
  const auto servers = by_host(MigrationProject::load(at("plan.json")));
  for (const auto& host : MGN_HOSTS) {
    SCOPED_TRACE(host);
    const SourceServer& server = servers.at(host);
    EXPECT_EQ(server.state, ServerState::COMPLETED);
    EXPECT_TRUE(source_servers.count(server.run->mgn_source_server_id)) << server.run->mgn_source_server_id;
    ASSERT_EQ(server.run->mgn_job_ids.size(), 2u) << "a test and a cutover job";
    for (const auto& job : server.run->mgn_job_ids) EXPECT_TRUE(jobs.count(job)) << job;
    // front() on an empty vector is undefined, so the test has to stop here and not merely note
    // the failure.
    ASSERT_FALSE(server.run->target_instance_ids.empty());
    const auto instance = instances.find(server.run->target_instance_ids.front());
    ASSERT_NE(instance, instances.end()) << server.run->target_instance_ids.front();
    EXPECT_EQ(server.run->target_private_ip, instance->second["private_ip"].get<std::string>());
    // Two empty strings would pass the comparison above, so the address must also be present.
    EXPECT_FALSE(server.run->target_private_ip.empty());
  }
  // These two methods launch once and have no test instance, so exactly one id is expected where
  // the MGN loop asks for at least one.
  for (const char* host : {VMIE_HOST, REBUILD_HOST}) {
    SCOPED_TRACE(host);
    const SourceServer& server = servers.at(host);
    EXPECT_EQ(server.state, ServerState::COMPLETED);
    ASSERT_EQ(server.run->target_instance_ids.size(), 1u);
    const auto instance = instances.find(server.run->target_instance_ids.front());
    ASSERT_NE(instance, instances.end()) << server.run->target_instance_ids.front();
    EXPECT_EQ(server.run->target_private_ip, instance->second["private_ip"].get<std::string>());
    EXPECT_EQ(server.run->ami_id, instance->second["image"].get<std::string>());
  }
  // The loop above accepts any AMI on which the record and the instance agree. This line ties the
  // rebuild to the one the fixture put in the plan.
  EXPECT_EQ(servers.at(REBUILD_HOST).run->ami_id, REBUILD_AMI);

  // The image went up in parts and arrived whole; its import made the AMI the instance runs.
  const SourceServer& imported = servers.at(VMIE_HOST);
  // Exactly one task shows the import was not started twice, and it makes the index 0 below valid.
  ASSERT_EQ(state["ec2"]["import_tasks"].size(), 1u);
  const Json& task = state["ec2"]["import_tasks"][0];
  EXPECT_EQ(imported.run->import_task_id, task["id"].get<std::string>());
  EXPECT_EQ(imported.run->ami_id, task["image"].get<std::string>());
  EXPECT_FALSE(imported.run->ami_id.empty());
  const auto counts = endpoint_.counts();
  EXPECT_EQ(counts.operation("CreateMultipartUpload"), 1);
  // A lower bound only, since the number of parts depends on the part size, which this test leaves
  // open.
  EXPECT_GE(counts.operation("UploadPart"), 2);
  EXPECT_EQ(counts.operation("CompleteMultipartUpload"), 1);
  // The image must not also go up as a single request beside the multipart upload.
  EXPECT_EQ(counts.operation("PutObject"), 0);
  ASSERT_EQ(state["s3"]["objects"].size(), 1u);
  const Json& object = state["s3"]["objects"][0];
  EXPECT_EQ(object["bucket"], testing::LOOPBACK_BUCKET);
  EXPECT_EQ(object["size"].get<std::size_t>(), IMAGE_SIZE_BYTES + 12345);
  // The size would still match with two parts swapped, but the digest would not. write_image
  // starts block r with the byte 31 * r mod 256 (0, 31, 62, ...), which does not repeat within the
  // 151 blocks written here.
  EXPECT_EQ(object["sha256"].get<std::string>(), wire::sha256_hex(read_file(at("disk.vmdk"))));
  // A completed upload leaves no second, unfinished one behind in the bucket.
  EXPECT_TRUE(state["s3"]["open_uploads"].empty());
  EXPECT_EQ(counts.connections, counts.tls_connections) << "every AWS request over TLS";
}

// Ctrl-C, and SIGHUP as a closed terminal sends it, with the program's output
// gone (a closed pipe): every wait ends as cancelled, and the saved project holds
// every instance the account launched.
TEST_F(LiveCliTest, InterruptEndsEveryWaitAsCancelledAndStillSaves) {
  for (const int signal_number : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    // SetUp runs once for the test and not once per signal, so the second round needs an empty
    // folder of its own. The endpoint is shared by both rounds and is reset inside
    // prepare_live_project.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    prepare_live_project("plan.json", std::size_t{1} << 20);
    // No agent ever registers, no import completes and no instance leaves "pending":
    // every server is in a wait when the interrupt comes.
    endpoint_.configure({{"import_polls", 100000}, {"instance_pending_polls", 100000}});
    CliSetup setup = ENVIRONMENT_CREDENTIALS;
    if (signal_number == SIGHUP) setup.output_path = "/dev/full";  // every write fails, as on a hung-up terminal
    // Started as a process object because cli() returns only when the program has ended, and the
    // signal has to arrive in the middle of the run.
    CliProcess process(folder_,
                       live({"run", "plan.json", "--live", "--yes", "--poll-interval", "2", "--concurrency", "10"}),
                       setup);
    // Each kind of wait shows by its own poll: the agent's registration, the image import and the
    // launched instance. Two DescribeSourceServers calls are asked for so that the agent wait is
    // known to be repeating.
    const auto waiting = [&] {
      const auto counts = endpoint_.counts();
      return counts.operation("DescribeSourceServers") >= 2 && counts.operation("DescribeImportImageTasks") >= 1 &&
             counts.operation("DescribeInstances") >= 1;
    };
    // At most 600 sleeps of 100 ms, so about a minute plus the time of the queries. The condition
    // is asked once more after the loop, so one met during the last sleep still counts.
    for (int i = 0; i < 600 && !waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(waiting()) << "the waits did not begin";
    // Taken before the signal, so a poll that slips in between can only raise the difference
    // checked below and cannot hide one.
    const auto before = endpoint_.counts();
    process.signal(signal_number);
    const CliResult run = process.finish_within(60);
    const auto after = endpoint_.counts();

    // 1 as for a cancelled simulated run; 2 where standard output could not be written, which the
    // program reports at its end without having let it stop the run.
    EXPECT_EQ(run.status, signal_number == SIGHUP ? 2 : 1) << run.err;
    EXPECT_NE(run.err.find("Cancelling all migrations"), std::string::npos) << run.err;
    // With the output sent to /dev/full there is no summary to read; in that round the saved
    // states below carry the proof.
    if (signal_number != SIGHUP) {
      EXPECT_NE(run.out.find("Summary: 10 server(s): 0 Migrated, 0 Failed, 10 Cancelled"), std::string::npos)
          << run.out;
    }
    // A wait polls at most once more: the poll that was under way when the stop came.
    for (const char* poll : {"DescribeSourceServers", "DescribeImportImageTasks", "DescribeInstances"}) {
      EXPECT_LE(after.operation(poll) - before.operation(poll), 1) << poll;
    }
    // The ids of all servers are pooled, since the question is whether an instance is recorded at
    // all and not by which server.
    std::set<std::string> recorded;
    for (const auto& server : MigrationProject::load(at("plan.json")).servers) {
      EXPECT_EQ(server.state, ServerState::CANCELLED) << server.hostname << ": " << server.run->last_error;
      recorded.insert(server.run->target_instance_ids.begin(), server.run->target_instance_ids.end());
    }
    // Read after the child has ended, so the program can add no further launch between this list
    // and the saved project it is compared with.
    const Json launched = endpoint_.control("state")["ec2"]["instances"];
    // With no launch at all the loop below would check nothing and still pass.
    EXPECT_FALSE(launched.empty());
    for (const Json& instance : launched) {
      EXPECT_TRUE(recorded.count(instance["id"].get<std::string>())) << instance["id"] << " is in no record";
    }
  }
}

// Neither --yes nor a terminal is given, so the program can neither take consent as granted nor
// ask for it, and must stop with status 2.
TEST_F(LiveCliTest, LiveRunWithoutTerminalOrYesIsRefusedBeforeAnyRequest) {
  prepare_live_project("plan.json", 4096);
  const std::string before = read_file(at("plan.json"));
  const CliResult run = cli(live({"run", "plan.json", "--live", "--poll-interval", "1"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("standard input is not a terminal"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("pass --yes"), std::string::npos) << run.err;
  EXPECT_EQ(endpoint_.counts().requests(), 0);
  EXPECT_TRUE(endpoint_.requests().empty());
  // Compared as raw text, so even a rewrite that loads to the same project would fail.
  EXPECT_EQ(read_file(at("plan.json")), before);
}

// The cases pin down the answer rule: an empty line means no, blanks around the word and its
// letter case are ignored, but a blank inside it or an extra letter makes it a no.
TEST_F(LiveCliTest, TerminalQuestionGoesOnOnlyForYes) {
  prepare_live_project("plan.json", 4096);
  struct Case {
    const char* answer;
    bool runs;
  };
  // The answer that runs has to stay last. The project is prepared once for all cases, and that
  // run changes the server's saved state.
  const Case cases[] = {{"\n", false}, {"n\n", false}, {"yess\n", false}, {"y e s\n", false}, {" Yes \n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    endpoint_.reset();
    // The rebuild server alone needs no agent and no image upload, and it accounts for the "1
    // server(s)" in the question and the single RunInstances below.
    CliProcess process(folder_, live({"run", "plan.json", "--live", "--only", REBUILD_HOST, "--poll-interval", "1"}),
                       {.environment = {env_key_id(), env_secret()}, .terminal_input = true});
    // Waiting for the complete question proves it was asked before the answer is typed, and the
    // count below is then read while the program is still waiting.
    ASSERT_TRUE(process.wait_for_error_output(
        "LIVE AWS: this will create real resources and incur charges for\n1 server(s) in us-east-1. Continue? [y/N] ",
        20));
    EXPECT_EQ(endpoint_.counts().requests(), 0) << "nothing is sent before the answer";
    process.type(c.answer);
    const CliResult run = process.finish_within(120);
    if (c.runs) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(endpoint_.counts().operation("RunInstances"), 1);
    } else {
      // Declining gives 1, unlike the 2 of a run that had no way to ask.
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_NE(run.err.find("Not started"), std::string::npos) << run.err;
      EXPECT_EQ(endpoint_.counts().requests(), 0);
    }
  }
}

TEST_F(LiveCliTest, ConnectPrintsTheIdentityFromTheFirstCredentialsFound) {
  const std::string bogus_id = "AWS_ACCESS_KEY_ID=AKIDNOTKNOWNHERE0000";
  const std::string bogus_secret = "AWS_SECRET_ACCESS_KEY=not-the-secret";
  // The keys of the profile are in one file and its region in the other, so a row that expects
  // eu-west-2 also shows that both files are read for one profile.
  write(".aws/credentials", std::string("[loop]\naws_access_key_id = ") + testing::LOOPBACK_ACCESS_KEY +
                                "\naws_secret_access_key = " + testing::LOOPBACK_SECRET_KEY +
                                "\n[keyless]\nregion = eu-west-1\n");
  write(".aws/config", "[profile loop]\nregion = eu-west-2\n");
  {  // the window's saved credentials, with a key the endpoint does not know
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    const std::string saved_home = std::getenv("HOME");
    ::setenv("HOME", folder_.c_str(), 1);
    // This call runs in the test process and not in the child, so HOME points at the scratch
    // folder just for its duration; otherwise it would write to the home of whoever runs the
    // tests.
    credentials_store::save_credentials({"AKIDSAVEDNOTKNOWN000", "saved-secret", "", "ap-south-1"});
    ::setenv("HOME", saved_home.c_str(), 1);
  }
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> environment;
    const char* source;
    const char* region;
  };
  // Credentials and region are chosen separately. In the last row the keys come from the
  // environment while the region ap-south-1 comes from the saved credentials. The rows before it
  // build up the region order one step at a time: profile, AWS_DEFAULT_REGION, AWS_REGION,
  // --region.
  const Case cases[] = {
      {"--profile wins over the environment, region from the profile", {"--profile", "loop"},
       {bogus_id, bogus_secret}, "profile 'loop'", "eu-west-2"},
      {"AWS_PROFILE likewise (the environment's keys would come first)", {}, {"AWS_PROFILE=loop"}, "profile 'loop'",
       "eu-west-2"},
      {"AWS_DEFAULT_REGION wins over the profile's region", {"--profile", "loop"},
       {"AWS_DEFAULT_REGION=us-west-2"}, "profile 'loop'", "us-west-2"},
      {"AWS_REGION wins over AWS_DEFAULT_REGION", {"--profile", "loop"},
       {"AWS_DEFAULT_REGION=us-west-2", "AWS_REGION=eu-central-1"}, "profile 'loop'", "eu-central-1"},
      {"--region wins over them all", {"--profile", "loop", "--region", "us-east-2"},
       {"AWS_REGION=eu-central-1"}, "profile 'loop'", "us-east-2"},
      {"the environment wins over the saved credentials; the saved region applies", {}, {env_key_id(), env_secret()},
       "environment", "ap-south-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    endpoint_.reset();
    std::vector<std::string> args{"connect"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The row's environment replaces the default setup, whose keys would otherwise be present in
    // every case.
    const CliResult connect = cli(live(args), {.environment = c.environment});
    ASSERT_EQ(connect.status, 0) << connect.err;
    const Json requests = endpoint_.requests();
    ASSERT_EQ(requests.size(), 2u) << "GetCallerIdentity and DescribeRegions";
    // The printed source could be right while another key signs, so the key id is taken from the
    // Authorization header of each request.
    for (const Json& request : requests) EXPECT_EQ(signing_key_of(request), testing::LOOPBACK_ACCESS_KEY);
    const std::string expected_head = std::string("Account:     123456789012\n") +
                                      "ARN:         arn:aws:iam::123456789012:user/migration-operator\n";
    EXPECT_TRUE(connect.out.starts_with(expected_head)) << connect.out;
    // The endpoint derives the user id from the access key id.
    EXPECT_TRUE(std::regex_search(connect.out, std::regex("\nUser ID:     AIDA[0-9A-F]{17}\n"))) << connect.out;
    // The line breaks on both sides pin the whole line, so a longer region name that merely begins
    // the same does not match.
    EXPECT_NE(connect.out.find(std::string("\nRegion:      ") + c.region + "\n"), std::string::npos) << connect.out;
    EXPECT_NE(connect.out.find(std::string("\nCredentials: ") + c.source + "\n"), std::string::npos) << connect.out;
    EXPECT_TRUE(connect.out.ends_with("\nLive AWS identity verified via STS + EC2.\n")) << connect.out;
    EXPECT_EQ(connect.out.find(testing::LOOPBACK_SECRET_KEY), std::string::npos);
  }
}

TEST_F(LiveCliTest, ConnectFailureShowsTheCodeAndMessageWithStatusOne) {
  endpoint_.fail_next("GetCallerIdentity", 403, "InvalidClientTokenId",
                      "The security token included in the request is invalid.");
  const CliResult connect = cli(live({"connect"}));
  EXPECT_EQ(connect.status, 1);
  // Standard output must stay empty, so no part of the identity block is printed before the
  // failure is known. The error text below is compared in full for the same reason: an extra line
  // would fail.
  EXPECT_EQ(connect.out, "");
  EXPECT_EQ(connect.err,
            "varnmoor-cli: connection test failed: [InvalidClientTokenId] STS GetCallerIdentity failed: "
            "sts.GetCallerIdentity failed (HTTP 403): InvalidClientTokenId - The security token included in the "
            "request is invalid.\n");
}

TEST_F(LiveCliTest, CertificatesAreCheckedAgainstTheGivenBundleOnly) {
  // Built by hand because live() would add --ca-bundle, the very option this test leaves out.
  const std::vector<std::string> without_bundle{"connect", "--endpoint-url", endpoint_.url()};
  const CliResult untrusted = cli(without_bundle);
  EXPECT_EQ(untrusted.status, 1) << "the test authority is not in the system's store";
  EXPECT_NE(untrusted.err.find("STS GetCallerIdentity failed: "), std::string::npos) << untrusted.err;

  CliSetup from_environment = ENVIRONMENT_CREDENTIALS;
  from_environment.environment.push_back("AWS_CA_BUNDLE=" + endpoint_.ca_bundle());
  // The same arguments now succeed with nothing but the bundle added, which shows that the first
  // failure came from the certificate and not from the URL or the keys.
  const CliResult trusted = cli(without_bundle, from_environment);
  EXPECT_EQ(trusted.status, 0) << trusted.err;
}

// The plan is made with sample and import alone, which need no endpoint. The request count at the
// end therefore covers the whole test without a reset.
TEST_F(LiveCliTest, BadLiveOptionsAndMissingCredentialsStopBeforeAnyRequest) {
  ASSERT_EQ(cli({"sample", "fleet.csv"}).status, 0);
  ASSERT_EQ(cli({"import", "fleet.csv", "-o", "plan.json"}).status, 0);
  // A profile that exists but has only a region, for the row that must tell it apart from a
  // profile that is absent.
  write(".aws/credentials", "[keyless]\nregion = eu-west-1\n");
  const std::string url = endpoint_.url();
  const std::string bundle = endpoint_.ca_bundle();
  struct Case {
    std::vector<std::string> args;
    CliSetup setup;
    const char* message;
  };
  // The rows are complete command lines and do not pass through live(), so each can omit or spoil
  // a single option. The message is a fragment that must occur in the error output.
  const Case cases[] = {
      {{"connect", "--endpoint-url", "ftp://127.0.0.1:1", "--ca-bundle", bundle}, ENVIRONMENT_CREDENTIALS,
       "--endpoint-url must be a URL such as https://host:port, not 'ftp://127.0.0.1:1'"},
      {{"connect", "--endpoint-url", "https://", "--ca-bundle", bundle}, ENVIRONMENT_CREDENTIALS,
       "--endpoint-url must be a URL"},
      {{"connect", "--endpoint-url", "http://192.0.2.10:4566"}, ENVIRONMENT_CREDENTIALS,
       "the endpoint URL 'http://192.0.2.10:4566' uses plain http:// to 192.0.2.10, which is not this machine: the "
       "signed Authorization header and any session token would cross the network readable by anyone on the way. "
       "Use https://"},
      {{"run", "plan.json", "--live", "--yes", "--endpoint-url", "http://aws.example.internal"},
       ENVIRONMENT_CREDENTIALS, "uses plain http:// to aws.example.internal, which is not this machine"},
      {{"connect", "--endpoint-url", url, "--ca-bundle", "no-such.pem"}, ENVIRONMENT_CREDENTIALS,
       "--ca-bundle names 'no-such.pem', which is not a readable certificate bundle file"},
      {{"connect", "--endpoint-url", url}, {.environment = {env_key_id(), env_secret(), "AWS_CA_BUNDLE=/nope"}},
       "AWS_CA_BUNDLE names '/nope'"},
      {{"connect", "--endpoint-url", url, "--region", "eu.evil.example/"}, ENVIRONMENT_CREDENTIALS,
       "--region must be an AWS region name such as eu-west-1, not 'eu.evil.example/'"},
      {{"run", "plan.json", "--live", "--yes", "--poll-interval", "soon", "--endpoint-url", url},
       ENVIRONMENT_CREDENTIALS, "--poll-interval must be a number, not 'soon'"},
      {{"run", "plan.json", "--live", "--yes", "--poll-interval", "-1", "--endpoint-url", url},
       ENVIRONMENT_CREDENTIALS, "--poll-interval must be between"},
      {{"run", "plan.json", "--live", "--yes", "--speed", "50", "--endpoint-url", url}, ENVIRONMENT_CREDENTIALS,
       "--speed applies to simulated runs only"},
      {{"run", "plan.json", "--yes"}, ENVIRONMENT_CREDENTIALS, "--yes confirms a live run; add --live"},
      {{"target", "plan.json", "--endpoint-url", url}, ENVIRONMENT_CREDENTIALS,
       "--endpoint-url is a live option; add --live"},
      {{"target", "plan.json", "--live", "--simulated"}, ENVIRONMENT_CREDENTIALS,
       "give --simulated or --live, not both"},
      {{"connect", "--endpoint-url", url}, {.environment = {"AWS_EC2_METADATA_DISABLED=true"}},
       "no AWS credentials found. Give them in one of these ways (the first found is used): --profile NAME (or "
       "AWS_PROFILE) for a profile in ~/.aws/credentials or ~/.aws/config; the environment variables "
       "AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY"},
      {{"connect", "--endpoint-url", url}, {.environment = {env_key_id()}},
       "AWS_ACCESS_KEY_ID is set but AWS_SECRET_ACCESS_KEY is not"},
      {{"target", "plan.json", "--live", "--profile", "absent", "--endpoint-url", url}, ENVIRONMENT_CREDENTIALS,
       "the profile 'absent' (from --profile) is not in "},
      {{"run", "plan.json", "--live", "--yes", "--endpoint-url", url}, {.environment = {"AWS_PROFILE=keyless"}},
       "the profile 'keyless' holds no credentials"},
  };
  const std::string project_before = read_file(at("plan.json"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.message);
    const CliResult result = cli(c.args, c.setup);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // Counted once over all rows, so a single request from any of them fails the test.
  EXPECT_EQ(endpoint_.counts().requests(), 0);
  EXPECT_EQ(read_file(at("plan.json")), project_before);
}

}  // namespace
}  // namespace varnmoor::cli_test
