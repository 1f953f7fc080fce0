// Wave by wave on a live account: varnmoor-cli against the loopback endpoint
// over HTTPS. A run of one wave sends nothing about the other waves' servers;
// `status --live` reads the account in one listing and names every server
// whose record and account disagree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_cli_fixture.h"
#include "models/phase_hold.h"

namespace varnmoor::cli_test {
namespace {

// Everything of a logged request a server could be named in.
std::string request_text(const Json& request) {
  std::string text = request.value("path", "") + " " + request.value("target", "") + " ";
  if (request.contains("query") && !request["query"].is_null()) text += dump_json(request["query"]) + " ";
  if (request.contains("body") && request["body"].is_string()) text += request["body"].get<std::string>();
  return text;
}

TEST_F(LiveCliTest, ARunOfOneWaveSendsNothingForTheOtherWaves) {
  prepare_live_project("plan.json", 4096);
  // Every MGN agent is installed: the account lists them all, and a run
  // that strayed would find the other waves' servers ready to start.
  std::map<std::string, std::string> ids;
  for (const auto& host : MGN_HOSTS) ids[host] = endpoint_.register_source_server(host);
  const std::vector<std::string> wave_two = {"web-lb-01", "web-app-01", "web-app-02"};

  const CliResult run = cli(live({"run", "plan.json", "--live", "--yes", "--poll-interval", "1", "--wave", "2"}));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Summary: 3 server(s): 3 Migrated"), std::string::npos) << run.out;

  const MigrationProject project = MigrationProject::load(at("plan.json"));
  std::vector<std::string> others;  // host names and source server ids of the other waves
  for (const auto& server : project.servers) {
    SCOPED_TRACE(server.hostname);
    if (server.wave == 2) {
      EXPECT_EQ(server.state, ServerState::COMPLETED);
      EXPECT_EQ(endpoint_.created("test_jobs", server.hostname), 1);
      EXPECT_EQ(endpoint_.created("cutover_jobs", server.hostname), 1);
      continue;
    }
    EXPECT_EQ(server.state, ServerState::DISCOVERED);
    EXPECT_FALSE(server.has_run_resources());
    others.push_back(server.hostname);
    if (ids.count(server.hostname)) others.push_back(ids.at(server.hostname));
  }
  const Json created = endpoint_.created();
  EXPECT_EQ(created["mgn_instances"]["total"], 6) << "a test and a cutover instance for each of wave 2's servers";
  EXPECT_EQ(created.value("launches", Json::object()).value("total", 0), 0) << "the rebuild is in wave 4";
  EXPECT_EQ(created.value("import_tasks", Json::object()).value("total", 0), 0);
  EXPECT_EQ(created.value("multipart_uploads", Json::object()).value("total", 0), 0);
  for (const Json& request : endpoint_.requests()) {
    const std::string text = request_text(request);
    for (const auto& other : others) {
      EXPECT_EQ(text.find(other), std::string::npos) << request["operation"] << " names " << other << ": " << text;
    }
  }
}

TEST_F(LiveCliTest, StatusLiveNamesEveryDisagreementFromOneListing) {
  prepare_live_project("plan.json", 4096);
  // A run of the last wave first: the account then uses MGN, as it does once a wave has run.
  endpoint_.register_source_server("dev-jenkins-01");
  const CliResult run = cli(live({"run", "plan.json", "--live", "--yes", "--poll-interval", "1", "--wave", "5"}));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  struct Registered {
    const char* host;
    ServerState state;
    std::optional<Phase> held;
    std::optional<std::string> life_cycle;  // absent: not in the account
    const char* replication;
  };
  const Registered registered[] = {
      {"erp-app-01", ServerState::REPLICATION_READY, Phase::REPLICATION, "READY_FOR_TEST", "CONTINUOUS"},
      {"erp-db-01", ServerState::TEST_PASSED, Phase::TEST, "READY_FOR_TEST", "CONTINUOUS"},  // reverted elsewhere
      {"erp-db-02", ServerState::REPLICATING, std::nullopt, std::nullopt, ""},                 // deleted elsewhere
      {"web-lb-01", ServerState::REPLICATION_READY, std::nullopt, "READY_FOR_TEST", "STALLED"},
  };
  MigrationProject project = MigrationProject::load(at("plan.json"));
  for (const Registered& entry : registered) {
    std::string id = "s-00000000000000bad";
    if (entry.life_cycle) {
      id = endpoint_.register_source_server(entry.host, *entry.life_cycle);
      endpoint_.control("mgn/source-servers/update",
                        {{"sourceServerID", id},
                         {"patch",
                          {{"dataReplicationInfo", {{"dataReplicationState", entry.replication}, {"lagDuration", "PT1S"}}}}}});
    }
    for (auto& server : project.servers) {
      if (server.hostname != entry.host) continue;
      server.record(entry.state);
      server.run.edit().mgn_source_server_id = id;
      server.run.edit().held_after = entry.held;
    }
  }
  project.save(at("plan.json"));
  for (int i = 0; i < 3; ++i) endpoint_.register_source_server("elsewhere-" + std::to_string(i));  // not ours
  const long listings_before = endpoint_.counts().operations["DescribeSourceServers"];
  const long requests_before = endpoint_.counts().requests();

  const CliResult status = cli(live({"status", "plan.json", "--live"}));
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(endpoint_.counts().operations["DescribeSourceServers"] - listings_before, 1);
  EXPECT_EQ(endpoint_.counts().requests() - requests_before, 1) << "the listing is all status asks";
  for (const char* line : {
           "Account: 7 MGN source server(s) listed, 4 of this project's found\n",
           "Record and account disagree for 3 server(s):\n",
           "  erp-db-01: the record stands at awaiting cutover (Test passed) but the account's source server ",
           "  erp-db-02: the record (Replicating) names source server s-00000000000000bad, which the account does not list\n",
           "  web-lb-01: the record stands at in sync (Replication in sync) but replication of ",
       }) {
    EXPECT_NE(status.out.find(line), std::string::npos) << line << "\n" << status.out;
  }
  for (const char* agreeing : {"  erp-app-01: ", "  dev-jenkins-01: "}) {
    EXPECT_EQ(status.out.find(agreeing), std::string::npos) << status.out;
  }

  const CliResult json = cli(live({"status", "plan.json", "--live", "--json", "--wave", "1"}));
  ASSERT_EQ(json.status, 0) << json.err;
  const Json answer = parse_json(json.out);
  EXPECT_EQ(answer["account"]["disagreements"].size(), 2u) << "wave 1's: erp-db-01 and erp-db-02";
  const Json& first = answer["waves"][0]["servers"][0];
  EXPECT_EQ(first["hostname"], "erp-app-01");
  EXPECT_EQ(first["account"]["lifecycle"], "READY_FOR_TEST");
  EXPECT_EQ(first["account"]["replication"], "CONTINUOUS");
  EXPECT_EQ(first["account"]["lag"], "PT1S");
  EXPECT_TRUE(first["disagreement"].is_null());
}

}  // namespace
}  // namespace varnmoor::cli_test
