// varnmoor-cli resources against the loopback AWS endpoint over HTTPS: an
// account holding what a project's runs made (some of it recorded, some known
// only by this tool's tags and names, some not ours at all) is listed by
// server, read with Describe and List calls only.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <tuple>

#include "cli_process.h"
#include "models/project.h"
#include "stdlib_aws/std_ec2.h"
#include "stdlib_aws/std_s3.h"
#include "stdlib_aws/stdlib_clients.h"
#include "support/loopback_endpoint.h"
#include "util/file_io.h"

namespace varnmoor::cli_test {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackEndpoint;
using testing::LoopbackTransport;

using Row = std::tuple<std::string, std::string, std::string, std::string>;  // server, kind, id, found by

// Reads the id out of a RunInstances answer. at() throws when a key or the first element is
// absent, so a launch that made nothing stops the test here instead of passing on an empty id.
std::string first_instance(const Json& launched) { return launched.at("Instances").at(0).at("InstanceId"); }

// Gives each test its own folder, endpoint and clients. A test first fills the account through the
// helpers, noting in the servers' run records what should count as recorded, then calls
// save_project, and only then runs the command, which reads the saved plan.
class ResourcesCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char folder_template[] = "/tmp/varnmoor-resources-cli-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder_ = folder_template;
    TransportOptions transport;
    transport.endpoint_url = endpoint_.url();
    transport.ca_bundle = endpoint_.ca_bundle();
    clients_ = stdlib_clients(LoopbackEndpoint::credentials(), transport);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // plan.json is a relative path; folder_ goes to run_cli because that is where save_project
  // writes the file. The keys travel in the environment and match the ones the loopback endpoint
  // knows.
  CliResult resources(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args{"resources", "plan.json", "--live", "--endpoint-url", endpoint_.url(),
                                  "--ca-bundle", endpoint_.ca_bundle()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_cli(folder_, args,
                   {.environment = {std::string("AWS_ACCESS_KEY_ID=") + testing::LOOPBACK_ACCESS_KEY,
                                    std::string("AWS_SECRET_ACCESS_KEY=") + testing::LOOPBACK_SECRET_KEY}});
  }

  // A launch as the live backend makes it: tagged with the host name and managed-by.
  std::string launch(const std::string& host, bool ours = true, const std::string& token = {}) const {
    // The Name tag is set even when ours is false, so such an instance still carries a host name
    // and lacks only the managed-by tag.
    Json tags = Json::array({{{"Key", "Name"}, {"Value", host}}});
    if (ours) tags.push_back({{"Key", "managed-by"}, {"Value", "onprem-to-varnmoor"}});
    return first_instance(clients_.ec2->run_instances(
        {{"ImageId", "ami-0123456789abcdef0"}, {"InstanceType", "t3.micro"}, {"SubnetId", "subnet-0000000000000a001"},
         {"ClientToken", token},
         {"TagSpecifications", Json::array({{{"ResourceType", "instance"}, {"Tags", tags}}})}}));
  }

  // An import as the live backend starts it, completed; its task id and AMI.
  std::pair<std::string, std::string> imported(const std::string& host) const {
    // The request has no tags: the host shows only in the descriptions and in the object key, such
    // as vmie/img01.vmdk. That is why an import missing from the project is expected as found by
    // name.
    const std::string task = clients_.ec2->import_image(
        {{"Description", host + " migrated from on-premises"},
         {"DiskContainers", Json::array({{{"Description", host}, {"Format", "VMDK"},
                                          {"UserBucket", {{"S3Bucket", testing::LOOPBACK_BUCKET},
                                                          {"S3Key", "vmie/" + host + ".vmdk"}}}}})}})["ImportTaskId"];
    // Declared outside the loop because the answer of the last poll is the one that is read
    // afterwards.
    Json described;
    for (int poll = 0; poll < 4; ++poll) {  // the endpoint completes an import on its fourth description
      described = clients_.ec2->describe_import_image_tasks({{"ImportTaskIds", Json::array({task})}})["ImportImageTasks"][0];
    }
    // at() throws if the task has no ImageId yet, so too few polls fail here and not later in the
    // listing.
    return {task, described.at("ImageId")};
  }

  // A multipart upload left open with parts of these sizes; its upload id.
  std::string open_upload(const std::string& key, const std::vector<int>& parts) const {
    // The upload is made through the endpoint's control call, with part sizes in bytes, and
    // nothing here completes or aborts it.
    return endpoint_.control("s3/uploads", {{"bucket", testing::LOOPBACK_BUCKET}, {"key", key}, {"parts", parts}})
        .at("UploadId");
  }

  // The instance an MGN test launch made for a source server.
  std::string mgn_test_instance(const std::string& source_id) const {
    // No other helper initialises MGN, so a test that does not call this one leaves the service
    // uninitialised in its account.
    clients_.mgn->initialize_service();
    const std::string job = clients_.mgn->start_test({{"sourceServerIDs", Json::array({source_id})}})["job"]["jobID"];
    Json described;
    for (int poll = 0; poll < 2; ++poll) {  // PENDING -> STARTED -> COMPLETED
      // The filter names a single job, so the first item is the job started above.
      described = clients_.mgn->describe_jobs({{"filters", {{"jobIDs", Json::array({job})}}}, {"maxResults", 1}})["items"][0];
    }
    return described.at("participatingServers").at(0).at("launchedEc2InstanceID");
  }

  // The servers are copied into the project, so edits to a run record after this call do not reach
  // plan.json. Their order here is the project order that the listing is checked against.
  void save_project(const std::vector<SourceServer>& servers) const {
    MigrationProject project;
    project.target.region = "us-east-1";
    // This must be the bucket that imported and open_upload use, or the project would point away
    // from the uploads the tests leave open.
    project.target.import_bucket = testing::LOOPBACK_BUCKET;
    project.servers = servers;
    project.save(folder_ / "plan.json");
  }

  // The run record is left as constructed; tests change it through run.edit() and read it through
  // run->.
  static SourceServer server(const std::string& host, MigrationMethod method) {
    SourceServer server;
    server.hostname = host;
    server.method = method;
    return server;
  }

  // The operations the endpoint received after the first `seen` requests.
  std::set<std::string> operations_after(std::size_t seen) const {
    const Json requests = endpoint_.requests();
    std::set<std::string> operations;
    // The count taken earlier doubles as the index of the first new request: with 40 logged
    // before, reading starts at index 40. The set folds repeated calls into one name.
    for (std::size_t n = seen; n < requests.size(); ++n) operations.insert(requests[n].at("operation"));
    return operations;
  }

  // A multiset ignores order but keeps repeats, so a resource listed twice fails the comparison.
  // Order is checked separately.
  static std::multiset<Row> rows(const Json& listing) {
    std::multiset<Row> out;
    for (const Json& r : listing.at("resources")) {
      out.insert({r.at("server").get<std::string>(), r.at("kind").get<std::string>(), r.at("id").get<std::string>(),
                  r.at("found_by").get<std::string>()});
    }
    return out;
  }

  fs::path folder_;
  LoopbackEndpoint endpoint_{LoopbackTransport::https};
  // Filled in SetUp, since the clients need the endpoint's URL and CA bundle. Being declared after
  // endpoint_, they are destroyed before it.
  StdlibClients clients_;
};

// Puts resources in one account that can be found by record, tag, name, MGN tag or client token,
// beside others that must stay out of the listing, and then checks the JSON and the text output
// against the same state.
TEST_F(ResourcesCliTest, ListsWhatTheRunsLeftByServerAndWhatOnlyTheToolsTagsKnow) {
  SourceServer web = server("web01", MigrationMethod::EC2);
  web.run.edit().ami_id = "ami-0123456789abcdef0";  // the operator's image for a rebuild: not something a run made
  web.run.edit().target_instance_ids = {launch("web01")};
  const std::string duplicate = launch("web01");  // a second launch a crash kept out of the record
  SourceServer img = server("img01", MigrationMethod::VMIE);
  img.image_path = "/images/img01.vmdk";
  // The first import goes into the run record. The second, on the next line, is kept in local
  // variables only, so the command has to find its task and image by itself.
  std::tie(img.run.edit().import_task_id, img.run.edit().ami_id) = imported("img01");
  const auto [unrecorded_task, unrecorded_ami] = imported("img01");
  img.run.edit().target_instance_ids = {launch("img01")};
  const std::string upload = open_upload("vmie/img01-/img01.vmdk", {5 << 20, 1 << 20});  // img01's own key
  const std::string stray_upload = open_upload("vmie/unknown.vmdk", {1 << 20});
  open_upload("other/img01.vmdk", {1 << 20});  // not under the image prefix: not ours
  SourceServer app = server("app01", MigrationMethod::MGN);
  app.run.edit().mgn_source_server_id = endpoint_.register_source_server("app01");
  endpoint_.register_source_server("db99");  // an agent's registration, never recorded: not listed
  // The launched instance is not written to app01's record; only the source server is, hence the
  // two different found_by values expected for app01.
  const std::string mgn_instance = mgn_test_instance(app.run->mgn_source_server_id);
  SourceServer old = server("old01", MigrationMethod::EC2);
  old.run.edit().target_instance_ids = {launch("old01")};
  clients_.ec2->terminate_instances({{"InstanceIds", old.run->target_instance_ids}});
  clients_.ec2->describe_instances({{"InstanceIds", old.run->target_instance_ids}});  // shutting-down -> terminated
  const std::string ghost = launch("ghost01");  // tagged by this tool, of no server in the project
  launch("foreign01", false);                   // someone else's instance
  SourceServer lost = server("lost01", MigrationMethod::EC2);  // killed once RunInstances had answered
  lost.run.edit().client_tokens["RunInstances"] = "run1-RunInstances-lost01";
  // Launched without the managed-by tag but with the token recorded just above, so the expected
  // row names the token as what found it.
  const std::string untagged_launch = launch("lost01", false, "run1-RunInstances-lost01");
  save_project({web, img, app, old, lost});

  // Counted after the setup, so its own launches, imports and termination do not fall under the
  // read-only check below.
  const std::size_t seen = endpoint_.requests().size();
  const CliResult listed = resources({"--json"});
  ASSERT_EQ(listed.status, 0) << listed.out << listed.err;
  const Json listing = parse_json(listed.out);
  // Thirteen rows. The rebuild image of web01, the terminated old01 instance, foreign01, db99 and
  // the upload under other/ are absent on purpose, and an extra row for one of them would fail the
  // comparison.
  EXPECT_EQ(rows(listing), (std::multiset<Row>{
                               {"web01", "instance", web.run->target_instance_ids[0], "record"},
                               {"web01", "instance", duplicate, "tag"},
                               {"img01", "multipart upload", upload, "name"},
                               {"img01", "import task", img.run->import_task_id, "record"},
                               {"img01", "import task", unrecorded_task, "name"},
                               {"img01", "image", img.run->ami_id, "record"},
                               {"img01", "image", unrecorded_ami, "name"},
                               {"img01", "instance", img.run->target_instance_ids[0], "record"},
                               {"app01", "source server", app.run->mgn_source_server_id, "record"},
                               {"app01", "instance", mgn_instance, "MGN tag"},
                               {"lost01", "instance", untagged_launch, "token"},
                               {"", "instance", ghost, "tag"},
                               {"", "multipart upload", stray_upload, "name"},
                           }));
  std::vector<std::string> order;  // by server in project order, a server's resources in the order a run makes them
  for (const Json& r : listing["resources"]) order.push_back(r["server"].get<std::string>() + "/" + r["kind"].get<std::string>());
  // Resources of no server come last, under an empty name, and keep the same order of kinds: the
  // upload before the instance.
  EXPECT_EQ(order, (std::vector<std::string>{"web01/instance", "web01/instance", "img01/multipart upload",
                                             "img01/import task", "img01/import task", "img01/image", "img01/image",
                                             "img01/instance", "app01/source server", "app01/instance", "lost01/instance",
                                             "/multipart upload", "/instance"}));
  // Whole objects are compared, so an entry under gone may hold just these three keys.
  EXPECT_EQ(listing["gone"],
            Json::parse(R"([{"server":"old01","kind":"instance","id":")" + old.run->target_instance_ids[0] + R"("}])"));
  for (const Json& r : listing["resources"]) {
    // The parts of 5 << 20 and 1 << 20 bytes add up to 6291456, which is 6.0 MiB. If no id
    // matched, nothing would be checked here, but the row comparison above already requires this
    // upload.
    if (r["id"] == upload) EXPECT_NE(r["detail"].get<std::string>().find("2 part(s), 6.0 MiB"), std::string::npos) << r;
  }
  const std::set<std::string> read_only = {"DescribeInstances", "DescribeImportImageTasks", "DescribeImages",
                                           "DescribeSourceServers", "ListMultipartUploads", "ListParts"};
  const std::set<std::string> sent = operations_after(seen);
  // Checks for a subset: the command may skip some of these calls but may send no others.
  // std::includes needs both ranges sorted, which std::set provides.
  EXPECT_TRUE(std::includes(read_only.begin(), read_only.end(), sent.begin(), sent.end())) << ::testing::PrintToString(sent);

  const CliResult text = resources();
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Resources of plan.json in us-east-1 (read only; nothing was changed):\nSERVER"),
            std::string::npos) << text.out;
  // The counts follow from the rows above: five with found_by record, and eight found by tag,
  // name, MGN tag or token.
  EXPECT_NE(text.out.find("13 resource(s) still exist: 5 recorded by id in the project, 8 not (found by"),
            std::string::npos) << text.out;
  EXPECT_NE(text.out.find("1 recorded resource(s) no longer exist"), std::string::npos) << text.out;
}

TEST_F(ResourcesCliTest, FollowsEveryPageAndTellsWhichListingWasRefused) {
  // With one item per page, a listing that stopped after its first page would show one of the
  // three instances and one of the two uploads.
  endpoint_.configure({{"page_limit", 1}});  // every listing answers one item per page
  SourceServer img = server("img01", MigrationMethod::VMIE);
  std::tie(img.run.edit().import_task_id, img.run.edit().ami_id) = imported("img01");
  const std::vector<std::string> launched = {launch("a01"), launch("a02"), launch("a03")};
  // Only the first launch is recorded. The other two belong to no server in the project and must
  // still be listed through their tags.
  img.run.edit().target_instance_ids = {launched[0]};
  const std::vector<std::string> uploads = {open_upload("vmie/a.vmdk", {1, 1, 1}), open_upload("vmie/b.vmdk", {1})};
  save_project({img});  // MGN was never initialised in this account: no source servers, no failure
  // Set once the account is filled, so that the refusal meets the command's own DescribeImages
  // call.
  endpoint_.fail_next("DescribeImages", 403, "UnauthorizedOperation", "You are not authorized to perform this operation.");

  const CliResult listed = resources({"--json"});
  // One refused listing makes the exit status 1, yet stdout must still be valid JSON holding what
  // the other listings found.
  EXPECT_EQ(listed.status, 1) << listed.out << listed.err;
  EXPECT_NE(listed.err.find("could not list images, so none are shown: "), std::string::npos) << listed.err;
  EXPECT_NE(listed.err.find("UnauthorizedOperation"), std::string::npos) << listed.err;
  const Json listing = parse_json(listed.out);
  std::multiset<std::string> ids;
  for (const Json& r : listing["resources"]) ids.insert(r["id"].get<std::string>());
  // The recorded image is missing from these ids because its listing was refused; the import task
  // that made it is still expected.
  EXPECT_EQ(ids, (std::multiset<std::string>{img.run->import_task_id, launched[0], launched[1], launched[2], uploads[0],
                                             uploads[1]}));
  EXPECT_EQ(listing["gone"], Json::array());  // the image could not be looked at: not gone
  for (const Json& r : listing["resources"]) {
    // Three parts at one per page take three pages of ListParts, so a smaller count would mean
    // that paging stopped early.
    if (r["id"] == uploads[0]) EXPECT_NE(r["detail"].get<std::string>().find("3 part(s)"), std::string::npos) << r;
  }

  // The same plan without --live is expected to end with status 2 and a message naming the option,
  // not with a listing.
  const CliResult simulated = run_cli(folder_, {"resources", "plan.json"});
  EXPECT_EQ(simulated.status, 2);
  EXPECT_NE(simulated.err.find("pass --live"), std::string::npos) << simulated.err;
}

}  // namespace
}  // namespace varnmoor::cli_test
