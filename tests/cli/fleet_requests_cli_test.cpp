// What a live run asks of the account: only what its servers in flight need.
// The account holds far more source servers than the run migrates, so a read
// of the whole account, or one request per server where one per run serves,
// shows in the counts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "live_cli_fixture.h"

namespace varnmoor::cli_test {
namespace {

constexpr int OTHER_SOURCE_SERVERS = 450;  // three pages of the account's listing
constexpr int WORKERS = 4;

class FleetRequests : public LiveCliTest {
 protected:
  void SetUp() override {
    LiveCliTest::SetUp();
    prepare_live_project("plan.json", std::size_t{1} << 20);  // an image that goes up in one request
    for (int i = 0; i < OTHER_SOURCE_SERVERS; ++i) endpoint_.register_source_server("elsewhere" + std::to_string(i));
    for (const std::string& host : MGN_HOSTS) ours_.insert(endpoint_.register_source_server(host));
    const CliResult run = cli(live({"run", "plan.json", "--live", "--yes", "--poll-interval", "1", "--concurrency",
                                    std::to_string(WORKERS)}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_NE(run.out.find("Summary: 10 server(s): 10 Migrated, 0 Failed, 0 Cancelled"), std::string::npos) << run.out;
    requests_ = endpoint_.requests();
  }

  std::vector<Json> bodies_of(const std::string& operation) const {
    std::vector<Json> bodies;
    for (const Json& request : requests_) {
      if (request["operation"] == operation) bodies.push_back(Json::parse(request["body"].get<std::string>()));
    }
    return bodies;
  }

  std::set<std::string> ours_;  // the source servers of the run's MGN servers
  Json requests_;
};

// One run of the sample fleet, checked for each kind of request it could waste.
TEST_F(FleetRequests, ARunAsksOnlyWhatItsServersInFlightNeed) {
  {
    SCOPED_TRACE("the service is initialised once for the whole run");
    EXPECT_EQ(endpoint_.counts().operation("InitializeService"), 1);
  }
  SCOPED_TRACE("a job is not described again once it is seen completed");
  // The endpoint completes a launch job at its second DescribeJobs.
  std::map<std::string, int> described;
  for (const Json& body : bodies_of("DescribeJobs")) {
    for (const Json& id : body["filters"]["jobIDs"]) ++described[id.get<std::string>()];
  }
  const Json jobs = endpoint_.control("state")["mgn"]["jobs"];
  int launches = 0;
  for (const Json& job : jobs) {
    if (job["type"] != "LAUNCH") continue;
    ++launches;
    EXPECT_EQ(job["status"], "COMPLETED");
    EXPECT_EQ(described[job["jobID"].get<std::string>()], 2) << job["jobID"];
  }
  EXPECT_EQ(launches, 2 * static_cast<int>(MGN_HOSTS.size())) << "a test and a cutover job each";

  SCOPED_TRACE("source servers are read by id and the account is never listed whole");
  int by_id = 0;
  int listings = 0;
  for (const Json& body : bodies_of("DescribeSourceServers")) {
    SCOPED_TRACE(body.dump());
    const Json filters = body.value("filters", Json::object());
    if (filters.contains("sourceServerIDs")) {
      ++by_id;
      const Json& ids = filters["sourceServerIDs"];
      EXPECT_GE(ids.size(), 1u);
      EXPECT_LE(ids.size(), static_cast<std::size_t>(WORKERS)) << "only the servers in flight";
      for (const Json& id : ids) EXPECT_TRUE(ours_.count(id.get<std::string>())) << id;
    } else {
      // The agents' first look, by name: narrowed to servers not archived.
      EXPECT_EQ(filters, Json({{"isArchived", false}}));
      if (!body.contains("nextToken")) ++listings;
    }
  }
  EXPECT_GE(by_id, 1);
  // Names matched once keep naming their source servers: the account's pages
  // are not read again for each server, nor at each poll.
  EXPECT_LE(listings, WORKERS);

  SCOPED_TRACE("each worker keeps one connection");
  const auto counts = endpoint_.counts();
  EXPECT_EQ(counts.connections, counts.tls_connections);
  // The workers' own, one for the run's first checks, one for a read of
  // source servers sent beside another.
  EXPECT_LE(counts.tls_connections, WORKERS + 2);
}

}  // namespace
}  // namespace varnmoor::cli_test
