// The MGN REST-JSON client against the certified loopback endpoint.
#include <gtest/gtest.h>

#include "provider/aws_error.h"
#include "stdlib_aws/std_mgn.h"
#include "support/loopback_endpoint.h"

namespace varnmoor {
namespace {

using testing::LoopbackEndpoint;
using testing::logged_header;

// Runs a StdMGN client against a local endpoint that keeps MGN state, and judges calls both by the
// parsed answer and by the request body the endpoint logged. The fixture gives each test its own
// endpoint and client, so the service starts uninitialised and a test that needs it calls
// initialize_service first. Control calls on the endpoint supply what the client cannot cause
// itself: a registered source server, a failed job, a planted raw answer.
class MgnClient : public ::testing::Test {
 protected:
  // Must stay declared before mgn: members are initialised in declaration order, and mgn's
  // initialiser calls endpoint.url().
  LoopbackEndpoint endpoint;
  StdMGN mgn{LoopbackEndpoint::credentials(), endpoint.url()};

  // The log holds the body as text, hence the parse. It reflects the latest request alone, so
  // check it before making another call.
  Json last_body() const { return parse_json(endpoint.last_request()["body"].get<std::string>()); }

  // Hands the thrown error back as a value, so that a test can check its code and text. An
  // exception of another type is not caught here and fails the test.
  AWSError failure(const std::function<void()>& call) const {
    try {
      call();
    } catch (const AWSError& error) {
      return error;
    }
    // ADD_FAILURE rather than FAIL, because FAIL returns without a value and cannot be used in a
    // function that returns one. The test runs on with a blank error.
    ADD_FAILURE() << "no failure";
    return AWSError("");
  }
};

TEST_F(MgnClient, DrivesTheWholeLifeCycleOfOneSourceServer) {
  const AWSError uninitialised = failure([&] { mgn.describe_source_servers(); });
  EXPECT_EQ(uninitialised.code(), "UninitializedAccountException");
  // rfind with position 0 can match only at the start, so this is a prefix test; whatever follows
  // "initialized" is left open.
  EXPECT_EQ(std::string(uninitialised.what()).rfind("mgn.DescribeSourceServers failed (HTTP 400): "
                                                    "UninitializedAccountException - Service is not initialized",
                                                    0),
            0u);

  EXPECT_EQ(mgn.initialize_service(), Json::object());  // 204 without a body
  const Json request = endpoint.last_request();
  EXPECT_EQ(request["target"], "/InitializeService");
  EXPECT_EQ(request["body"], "{}");
  EXPECT_EQ(logged_header(request, "content-type"), "application/json");

  EXPECT_EQ(mgn.describe_replication_configuration_templates()["items"], Json::array());
  // The client fills in maxResults 1 when the caller gives none; the next call shows that a given
  // 5 replaces it.
  EXPECT_EQ(last_body(), Json({{"maxResults", 1}}));
  EXPECT_EQ(mgn.describe_launch_configuration_templates({{"maxResults", 5}})["items"], Json::array());
  EXPECT_EQ(last_body(), Json({{"maxResults", 5}}));

  const Json replication_fields = Json::parse(R"({"stagingAreaSubnetId":"subnet-1","associateDefaultSecurityGroup":false,
      "replicationServersSecurityGroupsIDs":[],"replicationServerInstanceType":"m5.large",
      "useDedicatedReplicationServer":false,"defaultLargeStagingDiskType":"GP3","ebsEncryption":"DEFAULT",
      "bandwidthThrottling":0,"dataPlaneRouting":"PUBLIC_IP","createPublicIP":true,
      "stagingAreaTags":{"managed-by":"onprem-to-varnmoor"}})");
  const Json replication = mgn.create_replication_configuration_template(replication_fields);
  // Comparing the dumped text, not the parsed values, is what makes the order of the fields count.
  EXPECT_EQ(last_body().dump(), replication_fields.dump());  // exactly the fields given, in their order
  EXPECT_EQ(replication["replicationConfigurationTemplateID"].get<std::string>().rfind("rct-", 0), 0u);
  const Json launch_fields = Json::parse(R"({"launchDisposition":"STOPPED","targetInstanceTypeRightSizingMethod":"BASIC",
      "associatePublicIpAddress":true,"copyPrivateIp":false,"copyTags":true,"enableParametersEncryption":true,
      "licensing":{"osByol":true}})");
  EXPECT_EQ(mgn.create_launch_configuration_template(launch_fields)["launchConfigurationTemplateID"].get<std::string>().rfind("lct-", 0), 0u);
  EXPECT_EQ(last_body().dump(), launch_fields.dump());

  const Json registered = endpoint.control("mgn/source-servers", {{"hostname", "web01"}, {"fqdn", "web01.corp.example"}});
  const std::string id = registered["sourceServerID"];
  const Json listing = mgn.describe_source_servers({{"maxResults", 200}});
  EXPECT_EQ(last_body(), Json({{"maxResults", 200}}));
  ASSERT_EQ(listing["items"].size(), 1u);
  EXPECT_EQ(listing["items"][0]["sourceProperties"]["identificationHints"]["hostname"], "web01");
  EXPECT_EQ(listing["items"][0]["lifeCycle"]["state"], "NOT_READY");

  // The extra key shows that the client picks out the fields it knows: the body checked next holds
  // sourceServerID alone.
  EXPECT_EQ(mgn.start_replication({{"sourceServerID", id}, {"ignored", true}})["sourceServerID"], id);
  EXPECT_EQ(last_body(), Json({{"sourceServerID", id}}));
  const AWSError again = failure([&] { mgn.start_replication({{"sourceServerID", id}}); });
  EXPECT_EQ(again.code(), "ConflictException");
  EXPECT_EQ(std::string(again.what()), "mgn.StartReplication failed (HTTP 409): ConflictException - "
                                       "Replication is already started for " + id);
  std::string state;
  // Bounded at five listings with no sleep between them, so a replication that never becomes
  // CONTINUOUS fails the check below instead of hanging.
  for (int poll = 0; poll < 5 && state != "CONTINUOUS"; ++poll) {
    state = mgn.describe_source_servers()["items"][0]["dataReplicationInfo"]["dataReplicationState"];
  }
  // Unlike the template listings, a server listing without arguments adds no maxResults and sends
  // an empty object.
  EXPECT_EQ(last_body(), Json::object());
  EXPECT_EQ(state, "CONTINUOUS");

  // In this JSON notation a pair led by a string becomes an object entry, while {id} becomes an
  // array of one: {"sourceServerIDs":["..."]}.
  const Json test_job = mgn.start_test({{"sourceServerIDs", {id}}})["job"];
  EXPECT_EQ(last_body(), Json({{"sourceServerIDs", {id}}}));
  const std::string job_id = test_job["jobID"];
  Json job;
  for (int poll = 0; poll < 3; ++poll) job = mgn.describe_jobs({{"filters", {{"jobIDs", {job_id}}}}})["items"][0];
  // The default maxResults is added beside the given filters, so defaults apply field by field and
  // not only to a call without arguments.
  EXPECT_EQ(last_body(), Json({{"filters", {{"jobIDs", {job_id}}}}, {"maxResults", 1}}));
  EXPECT_EQ(job["status"], "COMPLETED");
  EXPECT_EQ(job["participatingServers"][0]["launchStatus"], "LAUNCHED");
  EXPECT_EQ(job["participatingServers"][0]["launchedEc2InstanceID"].get<std::string>().rfind("i-", 0), 0u);

  // The same call succeeds further down, once the server has moved to READY_FOR_CUTOVER; the order
  // of these steps is part of the test.
  EXPECT_EQ(failure([&] { mgn.terminate_target_instances({{"sourceServerIDs", {id}}}); }).code(), "ConflictException")
      << "refused while the server is testing";
  EXPECT_EQ(mgn.change_server_life_cycle_state(
                {{"sourceServerID", id}, {"lifeCycle", {{"state", "READY_FOR_CUTOVER"}}}, {"ignored", true}})
                ["lifeCycle"]["state"],
            "READY_FOR_CUTOVER");
  EXPECT_EQ(last_body(), Json({{"sourceServerID", id}, {"lifeCycle", {{"state", "READY_FOR_CUTOVER"}}}}));
  EXPECT_EQ(mgn.terminate_target_instances({{"sourceServerIDs", {id}}})["job"]["type"], "TERMINATE");
  const std::string cutover = mgn.start_cutover({{"sourceServerIDs", {id}}})["job"]["jobID"];
  // The answers are dropped, so these polls can matter only through their effect on the endpoint's
  // state before the cutover is finalised.
  for (int poll = 0; poll < 2; ++poll) mgn.describe_jobs({{"filters", {{"jobIDs", {cutover}}}}});
  EXPECT_EQ(mgn.finalize_cutover({{"sourceServerID", id}})["lifeCycle"]["state"], "CUTOVER");
  EXPECT_EQ(last_body(), Json({{"sourceServerID", id}}));
}

TEST_F(MgnClient, DescribeJobsWithoutArgumentsSendsEmptyFiltersAndOneResult) {
  mgn.initialize_service();
  EXPECT_EQ(mgn.describe_jobs()["items"], Json::array());
  // Compares the raw text, so an omitted filters key or a different key order would fail.
  EXPECT_EQ(endpoint.last_request()["body"], R"({"filters":{},"maxResults":1})");
}

TEST_F(MgnClient, AFailedLaunchIsReportedInTheJob) {
  mgn.initialize_service();
  const std::string id = endpoint.control("mgn/source-servers", {{"hostname", "db01"}})["sourceServerID"];
  // The endpoint accepts a cutover for a server that was neither replicated nor tested, which
  // spares this test the earlier steps.
  const std::string job_id = mgn.start_cutover({{"sourceServerIDs", {id}}})["job"]["jobID"];
  endpoint.control("mgn/jobs/fail", {{"jobID", job_id}});
  // A failed launch arrives as data in a successful answer: nothing is thrown, so a caller has to
  // read launchStatus.
  const Json job = mgn.describe_jobs({{"filters", {{"jobIDs", {job_id}}}}})["items"][0];
  EXPECT_EQ(job["participatingServers"][0]["launchStatus"], "FAILED");
}

TEST_F(MgnClient, SuccessWithoutJsonIsAnEmptyMap) {
  for (const char* body : {"", "   \n", "not json", "[1,2]"}) {
    // Planted anew before each call. The planted answer takes the place of the usual one, which is
    // why this test never initialises the service.
    endpoint.control("fault", {{"operation", "DescribeJobs"}, {"raw", {{"status", 200}, {"body", body}}}});
    EXPECT_EQ(mgn.describe_jobs(), Json::object()) << body;
  }
}

TEST_F(MgnClient, SignatureRefusalIsAnAwsError) {
  // Only the secret differs from the working credentials, so the refusal comes from the signature
  // and not from an unknown key.
  Credentials wrong = LoopbackEndpoint::credentials();
  wrong.secret_access_key = "wrong";
  const AWSError error = failure([&] { StdMGN(wrong, endpoint.url()).initialize_service(); });
  EXPECT_EQ(std::string(error.what()).rfind("mgn.InitializeService failed (HTTP 403): ", 0), 0u) << error.what();
  EXPECT_NE(std::string(error.what()).find("The request signature we calculated does not match"), std::string::npos);
}

}  // namespace
}  // namespace varnmoor
