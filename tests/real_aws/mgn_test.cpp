// The live backend's MGN life cycle against the loopback AWS endpoint.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "provider/aws_error.h"
#include "real_aws/real_aws.h"
#include "stdlib_aws/std_mgn.h"
#include "support/loopback_endpoint.h"

namespace varnmoor {
namespace {

using testing::LoopbackEndpoint;

// Every (label, percent) a wait reported.
struct Progress {
  // Kept in the order the wait made its reports, so a test can compare the whole vector or look at
  // back() for the final one.
  std::vector<std::pair<std::string, double>> reports;
  // The returned callback holds a pointer to this object, so the Progress must outlive the wait
  // and stay where it is. Reports are appended without a lock; give each concurrent wait a
  // Progress of its own.
  ProgressCallback callback() {
    return [this](const std::string& label, double percent) { reports.emplace_back(label, percent); };
  }
};

// Runs the action and hands back a copy of the AWSError it threw, so that message and code can be
// checked separately. An exception of another type passes straight through to the caller, which is
// why a test for such a type needs its own try block.
AWSError failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const AWSError& error) {
    return error;
  }
  // Recorded as a failure but not thrown: the caller goes on with an empty AWSError, and its
  // comparisons of message and code will usually fail too.
  ADD_FAILURE() << "no AWSError";
  return AWSError("");
}

// Everything but the subnet stays at the TargetConfig defaults, whose template fields the first
// template test spells out.
TargetConfig target_in(const std::string& subnet) {
  TargetConfig target;
  target.subnet_id = subnet;
  return target;
}

// One failure an MGN operation must report: how the endpoint is made to fail,
// the call, and the message and code the call must raise.
struct FailureCase {
  // Shown through SCOPED_TRACE, since the same assertion lines serve all rows.
  const char* name;
  // Runs after the endpoint's reset and before the call. Arranged any earlier, the fault would
  // belong to the state that the reset replaces.
  std::function<void()> arrange;
  // Gets a backend that has done nothing yet and a server "app01" that already holds the id
  // "s-0123". A row that needs a server without an id must build one itself.
  std::function<void(RealAWS&, SourceServer&)> act;
  // Compared as the whole text, not as a part of it, so a change of wording in the backend has to
  // be made here as well.
  std::string message;
  std::string code;
};

// One endpoint serves the whole suite, while the backend and the direct client are made anew for
// each test. The endpoint keeps registered servers, templates, jobs, queued faults and a log of
// requests; tests arrange the first ones through control() and then judge the backend by the log.
// The request counts in the tests hold because SetUp begins with a reset.
class LiveMgn : public ::testing::Test {
 protected:
  // GoogleTest runs this before it constructs the first fixture object. The order matters because
  // the member initialisers of the fixture already ask the endpoint for its URL.
  static void SetUpTestSuite() { endpoint_ = std::make_unique<LoopbackEndpoint>(); }
  static void TearDownTestSuite() { endpoint_.reset(); }

  // The reset has to come first: the service's initialisation then belongs to the state the test
  // starts from. That one InitializeService request stays in the log and must be counted by tests
  // that count the operation.
  void SetUp() override {
    endpoint().control("reset", Json::object());
    direct.initialize_service();
  }

  // Dereferences the pointer unchecked, so it may be called only between SetUpTestSuite and
  // TearDownTestSuite.
  static const LoopbackEndpoint& endpoint() { return *endpoint_; }

  // A backend of its own: waits share their listing per backend, so a table row
  // that shapes the answers needs a fresh one.
  static std::unique_ptr<RealAWS> backend() {
    RealAWSOptions options;
    // In seconds. A wait that needs a second poll therefore costs a test about a second, and the
    // test of concurrent waits derives its limits on the number of listings from this value.
    options.poll_interval = 1.0;
    // Sends the backend's requests to the loopback endpoint.
    options.transport.endpoint_url = endpoint().url();
    return std::make_unique<RealAWS>(LoopbackEndpoint::credentials(), options);
  }

  // The request bodies of one operation, in the order sent.
  static std::vector<Json> bodies_of(const std::string& operation) {
    // The log is fetched again on each call and holds the requests of all clients, those of the
    // direct client included. Bodies of other operations are skipped before parsing, so they need
    // not be JSON.
    std::vector<Json> bodies;
    for (const Json& request : endpoint().requests()) {
      if (request["operation"] == operation) bodies.push_back(parse_json(request["body"].get<std::string>()));
    }
    return bodies;
  }
  static std::size_t count_of(const std::string& operation) { return bodies_of(operation).size(); }

  // The text after the operation's name when the endpoint refuses it with deny().
  static constexpr const char* DENIED = " failed (HTTP 403): AccessDeniedException - not allowed";
  // Arranges that `operation` is refused as not allowed (after `after` answers).
  static std::function<void()> deny(const char* operation, int after = 0) {
    // Nothing is arranged until the returned function is called, which lets a table row hold it
    // for later. The capture copies the pointer and not the text, so the operation must be a
    // string literal or something that lives as long.
    return [=] { endpoint().fail_next(operation, 403, "AccessDeniedException", "not allowed", after); };
  }
  // Each case on a reset endpoint and a fresh backend: the call raises its message and code.
  void expect_each_failure(const std::vector<FailureCase>& cases) {
    for (const FailureCase& c : cases) {
      SCOPED_TRACE(c.name);
      // The order of these steps matters: a clean state, then the initialised service, then the
      // row's fault, and the call last. A fault on InitializeService arranged before the direct
      // client's own call would be used up by that call.
      endpoint().control("reset", Json::object());
      direct.initialize_service();
      c.arrange();
      SourceServer server = server_named("app01", "s-0123");
      // A new backend, because one that had already learned its template ids or taken a listing in
      // an earlier row might not send the request this row refuses.
      const auto fresh = backend();
      const AWSError error = failure_of([&] { c.act(*fresh, server); });
      // The message is a std::string, so this compares characters. Against a bare literal
      // EXPECT_EQ would compare two pointers, hence EXPECT_STREQ in other tests.
      EXPECT_EQ(error.what(), c.message);
      EXPECT_EQ(error.code(), c.code);
    }
  }

  // The next request of `operation` is answered with this body.
  static void answer_next(const std::string& operation, const Json& body) {
    // The given body is sent as it stands with status 200, whatever the endpoint's own records
    // say, which allows shapes the endpoint would not produce itself. Several calls queue up and
    // are used in order; when they are used up, the endpoint answers from its records again.
    endpoint().control("fault", {{"operation", operation},
                                 {"raw", {{"status", 200}, {"body", body.dump()}, {"content_type", "application/json"}}}});
  }

  // Returns the id that the endpoint assigned. The tests compare with this id rather than assume
  // how it is formed.
  static std::string register_host(const Json& spec) {
    return endpoint().control("mgn/source-servers", spec)["sourceServerID"].get<std::string>();
  }

  // With no id given, the server is one whose registration the backend has yet to discover. With
  // an id, the launch steps can be called directly without a listing before them.
  static SourceServer server_named(const std::string& hostname, const std::string& mgn_id = {}) {
    SourceServer server;
    server.hostname = hostname;
    // Run data is changed through edit() and read through the arrow operator.
    server.run.edit().mgn_source_server_id = mgn_id;
    return server;
  }

  // A fresh backend per test, so no template id or shared listing is carried over from the test
  // before.
  std::unique_ptr<RealAWS> aws = backend();
  // Talks to the same endpoint without going through the backend. It sets up what the backend
  // should find already there, such as an initialised service, foreign templates or a replication
  // under way.
  StdMGN direct{LoopbackEndpoint::credentials(), endpoint().url()};

 private:
  static inline std::unique_ptr<LoopbackEndpoint> endpoint_;
};

// --- templates

TEST(MgnTemplateFields, ReplicationTemplateFieldsFollowTheTarget) {
  // Comparing the dump fixes the order of the fields as well as their values. A field added or
  // moved in the template must be changed in this text too.
  EXPECT_EQ(RealAWS::replication_template_kwargs(target_in("subnet-1")).dump(),
            R"({"stagingAreaSubnetId":"subnet-1","associateDefaultSecurityGroup":false,)"
            R"("replicationServersSecurityGroupsIDs":[],"replicationServerInstanceType":"m5.large",)"
            R"("useDedicatedReplicationServer":false,"defaultLargeStagingDiskType":"GP3","ebsEncryption":"DEFAULT",)"
            R"("bandwidthThrottling":0,"dataPlaneRouting":"PUBLIC_IP","createPublicIP":true,)"
            R"("stagingAreaTags":{"managed-by":"onprem-to-varnmoor"}})");

  // A key is chosen by putting its ARN in ebs_encryption itself. One input then gives two fields:
  // ebsEncryption becomes CUSTOM and the ARN goes into ebsEncryptionKeyArn.
  const std::string key_arn = "arn:aws:kms:us-east-1:123456789012:key/1234abcd";
  struct Case {
    const char* name;
    // Applied to a new target with only its subnet set, so each row shows the effect of its own
    // change.
    std::function<void(TargetConfig&)> change;
    Json expected;  // fields that must hold these values
    // Checked for all rows, so the rows that leave it false also prove that no key field is sent,
    // even for plain CUSTOM.
    bool key_arn_sent = false;
  };
  // Accepted values are matched with their case: "custom" gives DEFAULT and "private_ip" gives
  // PUBLIC_IP. A value outside the accepted ones falls back to the default instead of failing, as
  // IO1 does to GP3, and an empty replication server type becomes m5.large.
  const std::vector<Case> cases = {
      {"CUSTOM encryption", [](TargetConfig& t) { t.ebs_encryption = "CUSTOM"; }, {{"ebsEncryption", "CUSTOM"}}},
      {"key ARN", [&](TargetConfig& t) { t.ebs_encryption = key_arn; }, {{"ebsEncryption", "CUSTOM"},
                                                                         {"ebsEncryptionKeyArn", key_arn}}, true},
      {"custom in lower case", [](TargetConfig& t) { t.ebs_encryption = "custom"; }, {{"ebsEncryption", "DEFAULT"}}},
      {"unknown encryption", [](TargetConfig& t) { t.ebs_encryption = "KMS"; }, {{"ebsEncryption", "DEFAULT"}}},
      {"gp3 in lower case", [](TargetConfig& t) { t.staging_disk_type = "gp3"; }, {{"defaultLargeStagingDiskType", "GP3"}}},
      {"IO1 disk", [](TargetConfig& t) { t.staging_disk_type = "IO1"; }, {{"defaultLargeStagingDiskType", "GP3"}}},
      {"ST1 disk", [](TargetConfig& t) { t.staging_disk_type = "ST1"; }, {{"defaultLargeStagingDiskType", "ST1"}}},
      {"GP2 disk", [](TargetConfig& t) { t.staging_disk_type = "GP2"; }, {{"defaultLargeStagingDiskType", "GP2"}}},
      {"security group", [](TargetConfig& t) { t.security_group_id = "sg-0abc"; },
       {{"associateDefaultSecurityGroup", true}, {"replicationServersSecurityGroupsIDs", {"sg-0abc"}}}},
      {"private routing", [](TargetConfig& t) { t.data_plane_routing = "PRIVATE_IP"; },
       {{"dataPlaneRouting", "PRIVATE_IP"}}},
      {"routing in lower case", [](TargetConfig& t) { t.data_plane_routing = "private_ip"; },
       {{"dataPlaneRouting", "PUBLIC_IP"}}},
      {"no replication server type", [](TargetConfig& t) { t.replication_server_instance_type.clear(); },
       {{"replicationServerInstanceType", "m5.large"}}},
      {"throttled, no public address", [](TargetConfig& t) { t.bandwidth_throttling_mbps = 250; t.create_public_ip = false; },
       {{"bandwidthThrottling", 250}, {"createPublicIP", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TargetConfig target = target_in("subnet-1");
    c.change(target);
    const Json fields = RealAWS::replication_template_kwargs(target);
    // Compares just the fields a row names; the full set for an unchanged target is covered by the
    // dump above.
    for (const auto& [name, value] : c.expected.items()) EXPECT_EQ(fields[name], value) << name;
    EXPECT_EQ(fields.contains("ebsEncryptionKeyArn"), c.key_arn_sent);
    if (c.key_arn_sent) {  // sent right after ebsEncryption
      std::vector<std::string> keys;
      for (const auto& [name, value] : fields.items()) keys.push_back(name);
      // Counting from 0, the template starts with the subnet, the default group flag, the group
      // ids, the instance type, the dedicated flag, the disk type at 5 and ebsEncryption at 6,
      // which puts the key at 7.
      EXPECT_EQ(keys.at(7), "ebsEncryptionKeyArn");
    }
  }

  // The subnet has no default to fall back on, so an empty one is refused while the fields are
  // built, before there is any request. When this happens inside mgn_ensure_ready, the same text
  // arrives with the operation's name in front and the code unchanged.
  const AWSError missing = failure_of([] { RealAWS::replication_template_kwargs(target_in("")); });
  EXPECT_STREQ(missing.what(), "Missing target configuration: subnet_id");
  EXPECT_EQ(missing.code(), "InvalidConfiguration");
}

TEST(MgnTemplateFields, LaunchTemplateFieldsFollowTheTarget) {
  // An entirely default target will do here: unlike the replication template, the launch template
  // needs no subnet.
  EXPECT_EQ(RealAWS::launch_template_kwargs(TargetConfig{}).dump(),
            R"({"launchDisposition":"STOPPED","targetInstanceTypeRightSizingMethod":"BASIC",)"
            R"("associatePublicIpAddress":true,"copyPrivateIp":false,"copyTags":true,)"
            R"("enableParametersEncryption":true,"licensing":{"osByol":true}})");
  struct Case {
    // The first two are what the target asks for, the last two what must be sent for it.
    std::string disposition, sizing, sent_disposition, sent_sizing;
  };
  // The first row passes through. The second shows that case counts, and the third that an empty
  // or unknown value falls back; both end at STOPPED and BASIC.
  for (const Case& c : std::vector<Case>{{"STARTED", "NONE", "STARTED", "NONE"},
                                         {"started", "none", "STOPPED", "BASIC"},
                                         {"", "AGGRESSIVE", "STOPPED", "BASIC"}}) {
    TargetConfig target;
    target.launch_disposition = c.disposition;
    target.target_right_sizing = c.sizing;
    // Both flags are set opposite to the defaults checked above, so a builder that ignored the
    // target would be caught.
    target.associate_public_ip = false;
    target.copy_private_ip = true;
    const Json fields = RealAWS::launch_template_kwargs(target);
    EXPECT_EQ(fields["launchDisposition"], c.sent_disposition) << c.disposition;
    EXPECT_EQ(fields["targetInstanceTypeRightSizingMethod"], c.sent_sizing) << c.sizing;
    EXPECT_EQ(fields["associatePublicIpAddress"], false);
    EXPECT_EQ(fields["copyPrivateIp"], true);
  }
}

// All threads share one backend. If two of them could look for templates at the same time, both
// would find none and both would create one, so the look-up and the creation have to happen as one
// step inside mgn_ensure_ready. The request counts show that a single thread did the work and the
// other 49 used its result.
TEST_F(LiveMgn, FiftyWorkersEnteringTogetherCreateOneTemplateOfEachKind) {
  TargetConfig target = target_in("subnet-0a1");
  target.security_group_id = "sg-0b2";
  constexpr int WORKERS = 50;
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int i = 0; i < WORKERS; ++i) {
    workers.emplace_back([&] {
      // An exception that leaves a thread's function ends the whole process, so it is turned into
      // a test failure here.
      try {
        aws->mgn_ensure_ready(target);
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        ++failures;
      }
    });
  }
  // The log and the counter are read after all threads have ended, and the locals they captured by
  // reference must live until then.
  for (auto& worker : workers) worker.join();

  EXPECT_EQ(failures.load(), 0);
  const std::vector<Json> created = bodies_of("CreateReplicationConfigurationTemplate");
  ASSERT_EQ(created.size(), 1u);
  // The body that was sent equals the built fields to the letter, so nothing was added or
  // reordered on the way.
  EXPECT_EQ(created[0].dump(), RealAWS::replication_template_kwargs(target).dump());
  EXPECT_EQ(count_of("CreateLaunchConfigurationTemplate"), 1u);
  // Workers after the first know the templates and look nothing up.
  EXPECT_EQ(count_of("DescribeReplicationConfigurationTemplates"), 1u);
  EXPECT_EQ(count_of("DescribeLaunchConfigurationTemplates"), 1u);
  EXPECT_EQ(count_of("InitializeService"), 2u);  // the fixture's own, then the backend's one for all workers

  // The endpoint's own record of what it created, against which the ids that the backend remembers
  // are checked.
  const Json state = endpoint().control("state")["mgn"];
  EXPECT_EQ(aws->replication_template_id(), state["replication_templates"][0]["replicationConfigurationTemplateID"]);
  EXPECT_EQ(aws->launch_template_id(), state["launch_templates"][0]["launchConfigurationTemplateID"]);
  // Calling again with the templates known returns both ids without another creation, as the count
  // below confirms.
  EXPECT_EQ(aws->ensure_templates(target),
            Json({{"replicationConfigurationTemplateID", aws->replication_template_id()},
                  {"launchConfigurationTemplateID", aws->launch_template_id()}}));
  EXPECT_EQ(count_of("CreateReplicationConfigurationTemplate"), 1u);
}

TEST_F(LiveMgn, ExistingTemplatesAreAdoptedUnchanged) {
  // Finding no template without having a target is not an error; both ids simply stay empty.
  aws->mgn_ensure_ready();  // no target: nothing to create from
  EXPECT_EQ(aws->replication_template_id(), "");
  EXPECT_EQ(aws->launch_template_id(), "");

  TargetConfig theirs = target_in("subnet-theirs");
  // Made through the direct client, so to the backend these are templates that somebody else left
  // in the account.
  const Json replication = direct.create_replication_configuration_template(RealAWS::replication_template_kwargs(theirs));
  const Json launch = direct.create_launch_configuration_template(RealAWS::launch_template_kwargs(theirs));
  // Differs from the existing template in subnet and disk type. Had the backend updated the
  // template it adopted, "subnet-ours" would show up in the endpoint's state at the end.
  TargetConfig ours = target_in("subnet-ours");
  ours.staging_disk_type = "ST1";

  // The fixture's backend has already looked and found nothing, so the adoption is tested with one
  // that has no past.
  const auto adopting = backend();
  adopting->mgn_ensure_ready(ours);
  EXPECT_EQ(adopting->replication_template_id(), replication["replicationConfigurationTemplateID"]);
  EXPECT_EQ(adopting->launch_template_id(), launch["launchConfigurationTemplateID"]);
  EXPECT_EQ(count_of("CreateReplicationConfigurationTemplate"), 1u);  // the one made above
  EXPECT_EQ(count_of("CreateLaunchConfigurationTemplate"), 1u);
  EXPECT_EQ(endpoint().control("state")["mgn"]["replication_templates"][0]["stagingAreaSubnetId"], "subnet-theirs");
}

// Errors here must not stop the preparation. The three InitializeService answers are tolerated,
// whereas an AccessDeniedException from the same operation is a failure in the table of failures
// further down. When a template look-up is refused, the backend carries on and still ends up with
// both ids.
TEST_F(LiveMgn, InitialisationAndLookUpAnswersThatAreIgnored) {
  struct Case {
    const char* operation;
    int status;
    const char* code;
  };
  for (const Case& c : std::vector<Case>{{"InitializeService", 409, "ConflictException"},
                                         {"InitializeService", 400, "AlreadyInitializedException"},
                                         {"InitializeService", 400, "ValidationException"},
                                         {"DescribeReplicationConfigurationTemplates", 403, "AccessDeniedException"},
                                         {"DescribeLaunchConfigurationTemplates", 500, "InternalServerException"}}) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.code);
    endpoint().control("reset", Json::object());
    direct.initialize_service();
    // Arranged after the direct client's initialisation, so that the fault meets the backend's
    // request.
    endpoint().fail_next(c.operation, c.status, c.code, "refused");
    const auto fresh = backend();
    EXPECT_NO_THROW(fresh->mgn_ensure_ready(target_in("subnet-1")));
    // The reset left no templates, so an id can be here only if the backend went on to create one.
    EXPECT_FALSE(fresh->replication_template_id().empty());
    EXPECT_FALSE(fresh->launch_template_id().empty());
  }
}

// --- listing and matching

TEST_F(LiveMgn, ListingReadsEveryPageInTheServicesOrder) {
  // A token that is not empty asks for another page. The second answer carries an empty token,
  // which must end the listing just as an absent one does.
  answer_next("DescribeSourceServers", {{"items", {{{"sourceServerID", "s-1"}}, {{"sourceServerID", "s-2"}}}},
                                        {"nextToken", "page-2"}});
  answer_next("DescribeSourceServers", {{"items", {{{"sourceServerID", "s-3"}}}}, {"nextToken", ""}});
  const std::vector<Json> listing = aws->mgn_list_source_servers();
  ASSERT_EQ(listing.size(), 3u);
  EXPECT_EQ(listing[0], Json({{"sourceServerID", "s-1"}}));
  EXPECT_EQ(listing[2]["sourceServerID"], "s-3");
  const std::vector<Json> bodies = bodies_of("DescribeSourceServers");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], Json({{"maxResults", 200}}));
  // The token is passed on unchanged, and the page size is repeated with it.
  EXPECT_EQ(bodies[1], Json({{"maxResults", 200}, {"nextToken", "page-2"}}));

  // 450 registered servers come back in three pages, in registration order.
  std::vector<std::string> ids;
  // With 200 servers to a page, 450 make pages of 200, 200 and 50.
  for (int i = 0; i < 450; ++i) ids.push_back(register_host({{"hostname", "host" + std::to_string(i)}}));
  const std::vector<Json> all = aws->mgn_list_source_servers();
  ASSERT_EQ(all.size(), ids.size());
  // ASSERT stops at the first wrong position; a shifted listing would otherwise report hundreds of
  // failures.
  for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(all[i]["sourceServerID"], ids[i]);
  // Two requests for the prepared pages above and three for the 450 servers.
  EXPECT_EQ(count_of("DescribeSourceServers"), 5u);
}

// The listing is walked once and the first item that fits by id or by name wins, so its order
// decides between two candidates. Each row feeds one prepared listing to an agent wait and reads
// the match from the id that the wait stores.
TEST_F(LiveMgn, AServerIsMatchedByIdOrByNameInListingOrder) {
  const Json hints_web01 = {{"sourceProperties", {{"identificationHints", {{"hostname", "web01"}}}}}};
  struct Case {
    const char* name;
    Json items;
    SourceServer server;
    std::string matched;  // empty: none
  };
  // Builds a listed server in state NOT_READY, a state that ends the agent wait at once. A match
  // thus returns at the first poll, and running into the timeout means that nothing matched.
  const auto item = [](const std::string& id, const Json& rest) {
    Json out = {{"sourceServerID", id}, {"lifeCycle", {{"state", "NOT_READY"}}}};
    // Keys given by the row are added, or replace the two set above.
    for (const auto& [key, value] : rest.items()) out[key] = value;
    return out;
  };
  // Names are compared whole and without regard to case, against the host name, the fqdn and the
  // user-provided id. "web01" therefore does not match "web01.corp.example", though the full name
  // does. Items that are not objects, or whose sourceProperties is text, are passed over without
  // an error.
  const std::vector<Case> cases = {
      {"host name in another case", {item("s-1", hints_web01)}, server_named("WEB01"), "s-1"},
      {"short name against an fqdn only",
       {item("s-1", {{"sourceProperties", {{"identificationHints", {{"fqdn", "web01.corp.example"}}}}}})},
       server_named("web01"), ""},
      {"full name against the fqdn",
       {item("s-1", {{"sourceProperties", {{"identificationHints", {{"fqdn", "WEB01.corp.example"}}}}}})},
       server_named("web01.corp.example"), "s-1"},
      {"user-provided id", {item("s-1", {{"userProvidedID", "DB01"}})}, server_named("db01"), "s-1"},
      {"known id, renamed host", {item("s-1", hints_web01), item("s-2", Json::object())}, server_named("app7", "s-2"),
       "s-2"},
      {"earlier name match beats a later id match", {item("s-1", hints_web01), item("s-2", Json::object())},
       server_named("web01", "s-2"), "s-1"},
      {"addresses play no part",
       {item("s-1", {{"sourceProperties", {{"networkInterfaces", {{{"ips", {"10.0.0.5"}}}}}}}})},
       server_named("10.0.0.5"), ""},
      {"an empty host name names nothing", {item("s-1", Json::object())}, server_named(""), ""},
      {"odd shapes are skipped", {"text", 7, item("s-1", {{"sourceProperties", "hostname"}}), item("s-2", hints_web01)},
       server_named("web01"), "s-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer_next("DescribeSourceServers", {{"items", c.items}});
    SourceServer server = c.server;
    // Waits on one backend may share a listing, so reusing the backend could judge this row by the
    // answer of the row before.
    const auto fresh = backend();
    if (c.matched.empty()) {
      // A timeout of 0 still allows one poll, which is enough to read the prepared listing.
      EXPECT_EQ(failure_of([&] { fresh->mgn_wait_for_agent(server, {}, 0); }).code(), "Timeout");
      // Without a match the server keeps the id it came with.
      EXPECT_EQ(server.run->mgn_source_server_id, c.server.run->mgn_source_server_id);
    } else {
      EXPECT_EQ(fresh->mgn_wait_for_agent(server, {}, 0)["sourceServerID"], c.matched);
      // The match replaces an id stored before: in the row where the name wins, the server comes
      // with "s-2" and leaves with "s-1".
      EXPECT_EQ(server.run->mgn_source_server_id, c.matched);
    }
  }
}

// A start needs the server's id, which it takes from the listing that the waits share when that
// listing has the server. The counts of DescribeSourceServers before and after show whether
// another listing was read.
TEST_F(LiveMgn, StartingReplicationStoresTheIdAndToleratesAConflict) {
  const std::string id = register_host({{"hostname", "web01"}, {"fqdn", "web01.corp.example"}});
  SourceServer server = server_named("WEB01");
  aws->mgn_wait_for_agent(server);  // fills the shared listing
  EXPECT_EQ(count_of("DescribeSourceServers"), 1u);

  aws->mgn_start_replication(server);
  EXPECT_EQ(server.run->mgn_source_server_id, id);
  EXPECT_EQ(count_of("DescribeSourceServers"), 1u) << "starting uses the listing the wait took";
  EXPECT_EQ(bodies_of("StartReplication"), std::vector<Json>({{{"sourceServerID", id}}}));

  // Started already: the service answers ConflictException, which counts as success.
  SourceServer again = server_named("web01");
  EXPECT_NO_THROW(aws->mgn_start_replication(again));
  EXPECT_EQ(again.run->mgn_source_server_id, id);
  EXPECT_EQ(count_of("StartReplication"), 2u);
}

TEST_F(LiveMgn, StartingReplicationLooksAgainForAServerRegisteredAfterTheSharedListing) {
  register_host({{"hostname", "web01"}});
  SourceServer first = server_named("web01");
  aws->mgn_wait_for_agent(first);  // fills the shared listing
  // Registered after the listing was taken, so the shared copy cannot contain it.
  const std::string late = register_host({{"hostname", "app02"}});

  SourceServer second = server_named("app02");
  // A miss in the shared listing is not yet proof that the server is unregistered. One newer
  // listing is read before deciding, and here it finds the server.
  aws->mgn_start_replication(second);
  EXPECT_EQ(second.run->mgn_source_server_id, late);
  EXPECT_EQ(count_of("DescribeSourceServers"), 2u) << "one newer listing when the shared one misses the server";
}

// --- waits

TEST_F(LiveMgn, AgentWaitEndsOnceTheAgentHasPassedDiscovery) {
  struct Case {
    const char* registered_state;  // nullptr: not registered; "": registered without a life-cycle state
    bool done;
    double percent;
    std::string label;
  };
  // A high percentage does not mean that the wait is over: a server listed without a state is
  // reported at 90 but goes on waiting, while NOT_READY ends the wait at 70.
  const std::vector<Case> cases = {
      {"NOT_READY", true, 70, "agent lifecycle=NOT_READY"},
      {"READY_FOR_TEST", true, 90, "agent lifecycle=READY_FOR_TEST"},
      {"CUTOVER", true, 90, "agent lifecycle=CUTOVER"},
      {"DISCOVERED", false, 45, "agent lifecycle=DISCOVERED"},
      {"PENDING_INSTALLATION", false, 5, "agent lifecycle=PENDING_INSTALLATION"},
      {"", false, 90, "agent lifecycle=unregistered"},
      {nullptr, false, 5, "waiting for agent to register"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registered_state ? c.registered_state : "(not registered)");
    endpoint().control("reset", Json::object());
    direct.initialize_service();
    std::string id;
    if (c.registered_state != nullptr) {
      // An empty state cannot be asked for at registration here, so that row registers as
      // NOT_READY and has its life cycle replaced by an empty object right after.
      id = register_host({{"hostname", "app01"}, {"state", *c.registered_state ? c.registered_state : "NOT_READY"}});
      if (*c.registered_state == '\0') {
        endpoint().control("mgn/source-servers/update", {{"sourceServerID", id}, {"patch", {{"lifeCycle", Json::object()}}}});
      }
    }
    SourceServer server = server_named("app01");
    Progress progress;
    const auto fresh = backend();
    if (c.done) {
      const Json item = fresh->mgn_wait_for_agent(server, progress.callback(), 0);
      EXPECT_EQ(item["sourceServerID"], id);
    } else {
      const AWSError timeout = failure_of([&] { fresh->mgn_wait_for_agent(server, progress.callback(), 0); });
      EXPECT_STREQ(timeout.what(), "timed out after 0s waiting for MGN agent registration");
      EXPECT_EQ(timeout.code(), "Timeout");
    }
    // Holds for the rows that time out as well: a listed server has its id even though the wait
    // failed. For the unregistered row both sides are empty.
    EXPECT_EQ(server.run->mgn_source_server_id, id) << "stored as soon as the server is listed";
    ASSERT_EQ(progress.reports.size(), 1u);
    EXPECT_EQ(progress.reports[0].first, c.label);
    EXPECT_EQ(progress.reports[0].second, c.percent);
  }
}

// The first poll gets the prepared empty listing and reports 5, the second reads the endpoint's
// records and reports 70. If a wait kept using the listing of its first poll, it would not see the
// agent register.
TEST_F(LiveMgn, AgentWaitSeesAFreshListingOnEachPoll) {
  const std::string id = register_host({{"hostname", "app01"}});
  answer_next("DescribeSourceServers", {{"items", Json::array()}});  // not registered yet at the first poll
  SourceServer server = server_named("app01");
  Progress progress;
  aws->mgn_wait_for_agent(server, progress.callback());
  EXPECT_EQ(progress.reports, (std::vector<std::pair<std::string, double>>{
                                  {"waiting for agent to register", 5}, {"agent lifecycle=NOT_READY", 70}}));
  EXPECT_EQ(server.run->mgn_source_server_id, id);
  EXPECT_EQ(count_of("DescribeSourceServers"), 2u);
}

TEST_F(LiveMgn, ReplicationProgressIsTheShareOfBytesReplicated) {
  // Takes Json rather than numbers so that a row can pass text, negative or 64-bit counts.
  const auto disk = [](const Json& total, const Json& replicated) {
    return Json{{"totalStorageBytes", total}, {"replicatedStorageBytes", replicated}};
  };
  // Steps are given as pairs of name and status, in the order the service would list them.
  const auto steps = [](std::initializer_list<std::pair<const char*, const char*>> named) {
    Json out = Json::array();
    for (const auto& [name, status] : named) out.push_back({{"name", name}, {"status", status}});
    return out;
  };
  struct Case {
    const char* name;
    Json info;  // null: the server is not listed
    // The sum of replicated bytes over the sum of total bytes, across all disks: (50 + 150) / (100
    // + 300) is 50. It is capped at 99 because 100 is kept for continuous sync, so 100 of 100
    // bytes during a RESCAN still reads 99.
    double percent;
    // The replication state, followed by the initiation step in progress if there is one.
    std::string label;
  };
  // Counts that make no sense must still give a number from 0 to 99. Two totals of 1e308 add up to
  // more than a double holds, and the report is 0. A count of -50 is read as 0, giving 100 of 400
  // or 25. The text "300" is read as 0, giving 350 of 100, which the cap turns into 99. The last
  // row needs unsigned 64-bit totals: about 2^63 of 2^64 is 50.
  const std::vector<Case> cases = {
      {"half of two disks", {{"dataReplicationState", "INITIAL_SYNC"},
                             {"replicatedDisks", {disk(100, 50), disk(300, 150)}}}, 50, "INITIAL_SYNC"},
      {"all bytes but not continuous", {{"dataReplicationState", "RESCAN"}, {"replicatedDisks", {disk(100, 100)}}},
       99, "RESCAN"},
      {"no disks", {{"dataReplicationState", "INITIATING"}}, 0, "INITIATING"},
      {"current step", {{"dataReplicationState", "INITIATING"},
                        {"dataReplicationInitiation", {{"steps", steps({{"WAIT", "SUCCEEDED"},
                                                                        {"CREATE_SECURITY_GROUP", "IN_PROGRESS"},
                                                                        {"LAUNCH_REPLICATION_SERVER", "NOT_STARTED"}})}}}},
       0, "INITIATING / CREATE_SECURITY_GROUP"},
      {"no step left", {{"dataReplicationState", "INITIAL_SYNC"},
                        {"dataReplicationInitiation", {{"steps", steps({{"WAIT", "SUCCEEDED"}})}}}},
       0, "INITIAL_SYNC"},
      {"no state", Json::object(), 0, "UNKNOWN"},
      {"not listed", nullptr, 0, "source server not found"},
      {"hostile byte counts", {{"dataReplicationState", "INITIAL_SYNC"},
                               {"replicatedDisks", {disk(1e308, 1e308), disk(1e308, 1e308)}}}, 0, "INITIAL_SYNC"},
      {"negative count read as 0", {{"dataReplicationState", "INITIAL_SYNC"},
                                    {"replicatedDisks", {disk(200, -50), disk(200, 100)}}}, 25, "INITIAL_SYNC"},
      {"textual total read as 0, more replicated than total",
       {{"dataReplicationState", "INITIAL_SYNC"}, {"replicatedDisks", {disk("300", 300), disk(100, 50)}}}, 99,
       "INITIAL_SYNC"},
      {"counts at the 64-bit limit", {{"dataReplicationState", "INITIAL_SYNC"},
                                 {"replicatedDisks", {disk(18446744073709551615ULL, 9223372036854775807LL)}}},
       50, "INITIAL_SYNC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json item = {{"sourceServerID", "s-1"}};
    // An empty object and null are different cases: the first lists the server with no replication
    // details, the second leaves the server out of the listing.
    if (!c.info.is_null()) item["dataReplicationInfo"] = c.info;
    answer_next("DescribeSourceServers", {{"items", c.info.is_null() ? Json::array() : Json::array({item})}});
    // Matched by its id, since the prepared item carries no name.
    SourceServer server = server_named("app01", "s-1");
    Progress progress;
    const auto fresh = backend();
    // No row is in continuous sync, so each wait ends in the timeout after its one report.
    const AWSError timeout = failure_of([&] { fresh->mgn_wait_for_replication(server, progress.callback(), 0); });
    EXPECT_STREQ(timeout.what(), "timed out after 0s waiting for MGN initial sync");
    ASSERT_EQ(progress.reports.size(), 1u);
    EXPECT_EQ(progress.reports[0].first, c.label);
    EXPECT_NEAR(progress.reports[0].second, c.percent, 1e-9);
  }
}

TEST_F(LiveMgn, ReplicationWaitStartsReplicationAndEndsInContinuousSync) {
  // Makes the sync last for more than one poll, so that there are reports from before the end to
  // check.
  endpoint().control("config", {{"mgn_sync_polls", 2}});
  const std::string id = register_host({{"hostname", "db01"}});
  SourceServer server = server_named("db01");
  Progress progress;
  aws->mgn_wait_for_replication(server, progress.callback());
  EXPECT_EQ(server.run->mgn_source_server_id, id);
  // The server came without an id, and the wait found it and started its replication. A single
  // request is expected although the wait polled several times.
  EXPECT_EQ(bodies_of("StartReplication"), std::vector<Json>({{{"sourceServerID", id}}}));
  ASSERT_GE(progress.reports.size(), 2u);
  EXPECT_EQ(progress.reports.back(), (std::pair<std::string, double>{"replication in continuous sync", 100}));
  // Leaves out the last report, which is the only one allowed to exceed 99. Writing the bound as i
  // + 1 avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < progress.reports.size(); ++i) {
    EXPECT_LE(progress.reports[i].second, 99) << progress.reports[i].first;
  }
}

// Walks one server through the whole sequence: test launch, ready for cutover, removal of the test
// instance, cutover launch, finalisation and archiving. Each request body is checked right after
// its step.
TEST_F(LiveMgn, LaunchJobsRunToTheirInstancesThenCutoverIsFinalised) {
  const std::string id = register_host({{"hostname", "app01"}});
  SourceServer server = server_named("app01", id);

  const std::string test_job = aws->mgn_start_test(server);
  Json jobs = endpoint().control("state")["mgn"]["jobs"];
  EXPECT_EQ(test_job, jobs[0]["jobID"]);
  // Starting a job also records its id on the server. The cutover job is appended later, so the
  // list keeps both in the order they were started.
  EXPECT_EQ(server.run->mgn_job_ids, std::vector<std::string>{test_job});
  EXPECT_EQ(bodies_of("StartTest"), std::vector<Json>({{{"sourceServerIDs", {id}}}}));

  Progress progress;
  const JobInfo tested = aws->mgn_wait_for_job(test_job, progress.callback());
  // Read again because the job has moved on since the first look: the launched instance's id and
  // the completed state come from its later form.
  jobs = endpoint().control("state")["mgn"]["jobs"];
  EXPECT_EQ(tested.job_id, test_job);
  EXPECT_EQ(tested.kind, "LAUNCH");
  EXPECT_EQ(tested.status, "COMPLETED");
  EXPECT_EQ(tested.servers, std::vector<std::string>{id});
  EXPECT_EQ(tested.created, jobs[0]["creationDateTime"]);
  EXPECT_EQ(tested.message, "LAUNCHED");
  EXPECT_EQ(tested.instances,
            std::vector<std::string>{jobs[0]["participatingServers"][0]["launchedEc2InstanceID"].get<std::string>()});
  EXPECT_EQ(progress.reports, (std::vector<std::pair<std::string, double>>{
                                  {"job STARTED / IN_PROGRESS", 50}, {"job completed (LAUNCHED)", 100}}));
  // A job is looked up by its id with a limit of one record, not by paging through all jobs.
  EXPECT_EQ(bodies_of("DescribeJobs").front(),
            Json({{"filters", {{"jobIDs", {test_job}}}}, {"maxResults", 1}}));

  // The test's instance goes once MGN shows the server ready for cutover.
  aws->mgn_change_life_cycle(server, MgnReadiness::READY_FOR_CUTOVER);
  EXPECT_EQ(bodies_of("ChangeServerLifeCycleState"),
            std::vector<Json>({{{"sourceServerID", id}, {"lifeCycle", {{"state", "READY_FOR_CUTOVER"}}}}}));
  EXPECT_EQ(aws->mgn_life_cycle_state(server), "READY_FOR_CUTOVER");
  aws->mgn_terminate_targets(server);
  EXPECT_EQ(bodies_of("TerminateTargetInstances"), std::vector<Json>({{{"sourceServerIDs", {id}}}}));

  const std::string cutover_job = aws->mgn_start_cutover(server);
  EXPECT_EQ(server.run->mgn_job_ids, (std::vector<std::string>{test_job, cutover_job}));
  const JobInfo cut = aws->mgn_wait_for_job(cutover_job);
  ASSERT_EQ(cut.instances.size(), 1u);
  // The cutover launches an instance of its own and does not reuse the one from the test.
  EXPECT_NE(cut.instances[0], tested.instances[0]);

  aws->mgn_finalize_cutover(server);
  EXPECT_EQ(bodies_of("FinalizeCutover"), std::vector<Json>({{{"sourceServerID", id}}}));
  aws->mgn_mark_archived(server);
  EXPECT_EQ(bodies_of("MarkAsArchived"), std::vector<Json>({{{"sourceServerID", id}}}));
}

TEST_F(LiveMgn, JobProgressFollowsItsStatusAndLaunches) {
  // Launch statuses and instance ids are paired by position. A participant beyond the end of the
  // instances gets no instance key at all, and a null status leaves the status key out of the job.
  const auto job = [](const Json& status, std::vector<std::string> launches, std::vector<std::string> instances = {}) {
    Json participants = Json::array();
    for (std::size_t i = 0; i < launches.size(); ++i) {
      Json p = {{"sourceServerID", "s-" + std::to_string(i)}, {"launchStatus", launches[i]}};
      if (i < instances.size()) p["launchedEc2InstanceID"] = instances[i];
      participants.push_back(p);
    }
    Json out = {{"jobID", "mgnjob-1"}, {"type", "LAUNCH"}, {"participatingServers", participants}};
    if (!status.is_null()) out["status"] = status;
    return Json{{"items", {out}}};
  };
  struct Case {
    const char* name;
    Json answer;
    double percent;
    std::string label;
  };
  // An absent status reads as PENDING, and a job without participants is labelled "pending" in
  // their place. Several launch statuses are joined with commas in the order of the participants.
  // A job that is not listed is reported at 0 and waited for, whereas mgn_describe_job raises
  // ResourceNotFoundException for it.
  const std::vector<Case> cases = {
      {"no status", job(nullptr, {}), 5, "job PENDING / pending"},
      {"started", job("STARTED", {"IN_PROGRESS", "PENDING"}), 50, "job STARTED / IN_PROGRESS,PENDING"},
      {"unknown status", job("WAITING", {"PENDING"}), 10, "job WAITING / PENDING"},
      {"not listed", {{"items", Json::array()}}, 0, "job not visible yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer_next("DescribeJobs", c.answer);
    Progress progress;
    // One backend serves all rows here, because job answers are read anew by each wait and not
    // shared as the server listing is.
    const AWSError timeout = failure_of([&] { aws->mgn_wait_for_job("mgnjob-1", progress.callback(), 0); });
    EXPECT_STREQ(timeout.what(), "timed out after 0s waiting for MGN job mgnjob-1");
    ASSERT_EQ(progress.reports.size(), 1u);
    EXPECT_EQ(progress.reports[0], (std::pair<std::string, double>{c.label, c.percent}));
  }

  // Instances are collected in first-seen order across polls, each once.
  answer_next("DescribeJobs", job("STARTED", {"LAUNCHED", "IN_PROGRESS"}, {"i-b", ""}));
  answer_next("DescribeJobs", job("COMPLETED", {"LAUNCHED", "LAUNCHED", "LAUNCHED"}, {"i-a", "i-b", "i-b"}));
  answer_next("DescribeJobs", job("COMPLETED", {"LAUNCHED", "LAUNCHED", "LAUNCHED"}, {"i-a", "i-b", "i-b"}));
  const JobInfo done = aws->mgn_wait_for_job("mgnjob-1");
  EXPECT_EQ(done.instances, (std::vector<std::string>{"i-b", "i-a"}));
  EXPECT_EQ(done.message, "LAUNCHED,LAUNCHED,LAUNCHED");
  EXPECT_EQ(done.servers, (std::vector<std::string>{"s-0", "s-1", "s-2"}));
  // Progress reaches the caller through the callback; the returned record keeps 0 even for a
  // completed job.
  EXPECT_EQ(done.progress, 0.0);
}

TEST_F(LiveMgn, JobAndStartAnswersOfOddShape) {
  // A start answer that names no job gives an empty id and records none.
  answer_next("StartTest", Json::object());
  SourceServer server = server_named("app01", "s-0123");
  EXPECT_EQ(aws->mgn_start_test(server), "");
  EXPECT_TRUE(server.run->mgn_job_ids.empty());

  // A listed job without its id is a broken answer: a failure of its own kind, not wrapped.
  answer_next("DescribeJobs", {{"items", {{{"status", "COMPLETED"}}}}});
  // Written out because failure_of catches AWSError alone. The same kind of defect in a template
  // answer is wrapped into an AWSError with the code "out_of_range", so the two paths have to be
  // tested differently.
  try {
    aws->mgn_describe_job("mgnjob-1");
    ADD_FAILURE() << "no failure";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "DescribeJobs answered a record without jobID");
  }
}

// --- failures

TEST_F(LiveMgn, EveryFailureToPrepareOrReplicateCarriesItsMessageAndCode) {
  // A std::string, since the rows join it to literals with +, which two plain character pointers
  // do not allow.
  const std::string denied = DENIED;
  const auto listed = [](const Json& info) {
    // Captures a copy of the details, because the function runs long after the argument it was
    // built from is gone.
    return [=] { answer_next("DescribeSourceServers", {{"items", {{{"sourceServerID", "s-0123"},
                                                                   {"dataReplicationInfo", info}}}}}); };
  };
  // Failures of a call carry the operation's name in front and keep the code of the cause, so
  // callers can tell a refusal from a bad configuration by the code alone. A refused listing ends
  // a wait at once instead of being polled until the timeout.
  const std::vector<FailureCase> cases = {
      {"initialisation refused", deny("InitializeService"), [](RealAWS& a, SourceServer&) { a.mgn_ensure_ready(); },
       "MGN InitializeService failed (AccessDeniedException). The IAM principal needs mgn:InitializeService plus the "
       "AWSServiceRoleForApplicationMigration service-linked role: mgn.InitializeService" + denied,
       "AccessDeniedException"},
      {"no subnet", [] {}, [](RealAWS& a, SourceServer&) { a.mgn_ensure_ready(target_in("")); },
       "CreateReplicationConfigurationTemplate failed: Missing target configuration: subnet_id", "InvalidConfiguration"},
      {"replication template refused", deny("CreateReplicationConfigurationTemplate"),
       [](RealAWS& a, SourceServer&) { a.mgn_ensure_ready(target_in("subnet-1")); },
       "CreateReplicationConfigurationTemplate failed: mgn.CreateReplicationConfigurationTemplate" + denied,
       "AccessDeniedException"},
      {"launch template refused", deny("CreateLaunchConfigurationTemplate"),
       [](RealAWS& a, SourceServer&) { a.ensure_templates(target_in("subnet-1")); },
       "CreateLaunchConfigurationTemplate failed: mgn.CreateLaunchConfigurationTemplate" + denied,
       "AccessDeniedException"},
      {"template answer without its id", [] { answer_next("CreateReplicationConfigurationTemplate", Json::object()); },
       [](RealAWS& a, SourceServer&) { a.ensure_templates(target_in("subnet-1")); },
       "CreateReplicationConfigurationTemplate failed: MGN answered a record without "
       "replicationConfigurationTemplateID",
       "out_of_range"},
      {"listing refused", deny("DescribeSourceServers"), [](RealAWS& a, SourceServer&) { a.mgn_list_source_servers(); },
       "DescribeSourceServers failed: mgn.DescribeSourceServers" + denied, "AccessDeniedException"},
      {"second page refused",
       [&] {
         // The empty first page points to a second one, and the refusal queued behind it meets
         // that second request. A listing that breaks off halfway must fail as a whole and not
         // return the pages read so far.
         answer_next("DescribeSourceServers", {{"items", Json::array()}, {"nextToken", "2"}});
         deny("DescribeSourceServers")();
       },
       [](RealAWS& a, SourceServer&) { a.mgn_list_source_servers(); },
       "DescribeSourceServers failed: mgn.DescribeSourceServers" + denied, "AccessDeniedException"},
      {"listing refused in the agent wait", deny("DescribeSourceServers"),
       [](RealAWS& a, SourceServer& s) { a.mgn_wait_for_agent(s); },
       "DescribeSourceServers failed: mgn.DescribeSourceServers" + denied, "AccessDeniedException"},
      {"listing refused in the replication wait", deny("DescribeSourceServers"),
       [](RealAWS& a, SourceServer& s) { a.mgn_wait_for_replication(s); },
       "DescribeSourceServers failed: mgn.DescribeSourceServers" + denied, "AccessDeniedException"},
      {"not registered", [] {}, [](RealAWS& a, SourceServer&) {
         // The server handed to the row already holds an id, so this case builds one that has none
         // and matches no registered host.
         SourceServer ghost;
         ghost.hostname = "ghost01";
         a.mgn_start_replication(ghost);
       },
       "ghost01 is not registered with MGN yet. Install the replication agent on the source host first "
       "(see the Agent command on the Migration Plan tab).",
       "ResourceNotFoundException"},
      {"replication refused",
       [&] {
         // Lists a server under the host name that the row's server carries, so the call is not
         // held up by the "not registered" failure above and gets as far as StartReplication.
         register_host({{"hostname", "app01"}});
         deny("StartReplication")();
       },
       [](RealAWS& a, SourceServer& s) { a.mgn_start_replication(s); },
       "StartReplication failed: mgn.StartReplication" + denied, "AccessDeniedException"},
      {"replication stalled", listed({{"dataReplicationState", "STALLED"},
                                      {"dataReplicationError", {{"error", "AGENT_NOT_SEEN"}}}}),
       [](RealAWS& a, SourceServer& s) { a.mgn_wait_for_replication(s); }, "Replication STALLED: AGENT_NOT_SEEN",
       "DataReplicationError"},
      {"replication disconnected without an error", listed({{"dataReplicationState", "DISCONNECTED"}}),
       [](RealAWS& a, SourceServer& s) { a.mgn_wait_for_replication(s); }, "Replication DISCONNECTED: DISCONNECTED",
       "DataReplicationError"},
  };
  expect_each_failure(cases);
}

TEST_F(LiveMgn, EveryFailureToLaunchCarriesItsMessageAndCode) {
  const std::string denied = DENIED;
  // The refused calls use the id "s-0123" that the server brings along; without an id these steps
  // would end before sending the request that is to be refused.
  const std::vector<FailureCase> cases = {
      {"test refused", deny("StartTest"), [](RealAWS& a, SourceServer& s) { a.mgn_start_test(s); },
       "StartTest failed: mgn.StartTest" + denied, "AccessDeniedException"},
      {"cutover refused", deny("StartCutover"), [](RealAWS& a, SourceServer& s) { a.mgn_start_cutover(s); },
       "StartCutover failed: mgn.StartCutover" + denied, "AccessDeniedException"},
      {"job description refused", deny("DescribeJobs"), [](RealAWS& a, SourceServer&) { a.mgn_describe_job("mgnjob-1"); },
       "DescribeJobs failed: mgn.DescribeJobs" + denied, "AccessDeniedException"},
      {"job description refused in the wait", deny("DescribeJobs"),
       [](RealAWS& a, SourceServer&) { a.mgn_wait_for_job("mgnjob-1"); }, "DescribeJobs failed: mgn.DescribeJobs" + denied,
       "AccessDeniedException"},
      {"job not listed", [] {}, [](RealAWS& a, SourceServer&) { a.mgn_describe_job("mgnjob-missing"); },
       "Job mgnjob-missing not found", "ResourceNotFoundException"},
      {"a launch failed in a completed job",
       [] {
         // The job itself counts as COMPLETED, yet one FAILED participant among them makes the
         // wait fail. The message lists all launch statuses, the successful ones too, in the order
         // of the participants.
         answer_next("DescribeJobs", {{"items", {{{"jobID", "mgnjob-1"}, {"status", "COMPLETED"},
                                                  {"participatingServers", {{{"launchStatus", "LAUNCHED"}},
                                                                            {{"launchStatus", "FAILED"}}}}}}}});
       },
       [](RealAWS& a, SourceServer&) { a.mgn_wait_for_job("mgnjob-1"); },
       "Launch failed for job mgnjob-1: ['LAUNCHED', 'FAILED']", "LaunchFailed"},
      {"finalisation refused", deny("FinalizeCutover"), [](RealAWS& a, SourceServer& s) { a.mgn_finalize_cutover(s); },
       "FinalizeCutover failed: mgn.FinalizeCutover" + denied, "AccessDeniedException"},
      {"termination refused", deny("TerminateTargetInstances"),
       [](RealAWS& a, SourceServer& s) { a.mgn_terminate_targets(s); },
       "TerminateTargetInstances failed: mgn.TerminateTargetInstances" + denied, "AccessDeniedException"},
  };
  expect_each_failure(cases);
}

// Tests the check made before a request is built. The three steps that need a server id raise
// InvalidState, while termination returns quietly and does nothing.
TEST_F(LiveMgn, LaunchStepsWithoutASourceServerIdFailOrSkipWithoutARequest) {
  struct Case {
    const char* name;
    std::function<void(RealAWS&, SourceServer&)> act;
    std::string message;  // empty: succeeds
  };
  const std::vector<Case> cases = {
      {"test", [](RealAWS& a, SourceServer& s) { a.mgn_start_test(s); },
       "Source server id unknown - agent not registered yet"},
      {"cutover", [](RealAWS& a, SourceServer& s) { a.mgn_start_cutover(s); },
       "Source server id unknown - agent not registered yet"},
      {"finalisation", [](RealAWS& a, SourceServer& s) { a.mgn_finalize_cutover(s); }, "Source server id unknown"},
      {"termination", [](RealAWS& a, SourceServer& s) { a.mgn_terminate_targets(s); }, ""},
  };
  // Taken after SetUp, whose own requests are in the log already. The same number at the end
  // proves that no step reached the endpoint.
  const std::size_t before = endpoint().requests().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceServer server = server_named("app01");
    if (c.message.empty()) {
      EXPECT_NO_THROW(c.act(*aws, server));
    } else {
      const AWSError error = failure_of([&] { c.act(*aws, server); });
      EXPECT_EQ(error.what(), c.message);
      EXPECT_EQ(error.code(), "InvalidState");
    }
    // A refused start must not leave a job id behind on the server.
    EXPECT_TRUE(server.run->mgn_job_ids.empty());
  }
  EXPECT_EQ(endpoint().requests().size(), before);
}

// --- one listing for all waits

TEST_F(LiveMgn, ConcurrentWaitsShareOneListingPerPollInterval) {
  constexpr int SERVERS = 1000;  // five pages of 200
  constexpr int WAITS = 50;
  std::vector<std::string> ids;
  for (int i = 0; i < SERVERS; ++i) ids.push_back(register_host({{"hostname", "host" + std::to_string(i)}}));

  // Agent waits: every server is registered, so each ends at its first poll.
  const auto started = std::chrono::steady_clock::now();
  std::vector<SourceServer> servers;
  // Every twentieth host, from host0 to host980, which puts ten of the awaited servers on each of
  // the five pages.
  for (int i = 0; i < WAITS; ++i) servers.push_back(server_named("host" + std::to_string(i * 20)));
  std::vector<std::thread> waits;
  std::atomic<int> failures{0};
  // The threads work on the elements themselves, so the vector must not grow or move until they
  // are joined.
  for (auto& server : servers) {
    waits.emplace_back([&] {
      try {
        aws->mgn_wait_for_agent(server);
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  for (auto& wait : waits) wait.join();
  // Removes the joined threads so that the vector can take the second round.
  waits.clear();
  const auto whole_intervals = [&] {
    return static_cast<std::size_t>(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / aws->poll_interval());
  };
  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < WAITS; ++i) EXPECT_EQ(servers[i].run->mgn_source_server_id, ids[i * 20]);
  // One listing starts at most once per poll interval: the pages of one, not 50.
  EXPECT_LE(count_of("DescribeSourceServers"), 5 * (1 + whole_intervals()));

  // Replication waits over several polls each.
  endpoint().control("config", {{"mgn_sync_polls", 2}});
  // Started through the direct client, so the replications are already under way when the waits
  // set out.
  for (const SourceServer& server : servers)
    direct.start_replication({{"sourceServerID", server.run->mgn_source_server_id}});
  // The log still holds the requests of the agent waits, so the second half counts from here.
  const std::size_t before = count_of("DescribeSourceServers");
  const auto replicating = std::chrono::steady_clock::now();
  for (auto& server : servers) {
    waits.emplace_back([&] {
      try {
        aws->mgn_wait_for_replication(server);
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  for (auto& wait : waits) wait.join();
  EXPECT_EQ(failures.load(), 0);
  // Whole seconds stand for poll intervals, as the fixture's backend polls once a second. After
  // 2.5 seconds 3 rounds are allowed, and so at most 6 requests at two per round.
  const std::size_t listings_allowed =
      1 + static_cast<std::size_t>(std::chrono::duration<double>(std::chrono::steady_clock::now() - replicating).count());
  // Read by id: one request for the 50 per poll (and one to catch up with the waits that set
  // out after the first read began), never the account's five pages.
  const std::vector<Json> reads = bodies_of("DescribeSourceServers");
  ASSERT_GE(reads.size() - before, 2u) << "each wait polled twice";
  EXPECT_LE(reads.size() - before, 2 * listings_allowed);
  for (std::size_t i = before; i < reads.size(); ++i) {
    // A request without the filter gives null here instead of an exception, and the assertion
    // below then prints its body. These are the ids asked for in one request, not the registered
    // ones from above.
    const Json ids = reads[i].value("filters", Json::object()).value("sourceServerIDs", Json());
    ASSERT_TRUE(ids.is_array()) << reads[i].dump();
    // The same limit of 200 as for a page, which the 50 waited-for servers stay well under.
    EXPECT_LE(ids.size(), 200u);
  }
}

}  // namespace
}  // namespace varnmoor
