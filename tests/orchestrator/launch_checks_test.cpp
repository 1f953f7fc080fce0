// The checks of launched instances: how a failed status check ends each flow,
// the port checks' retries and time-out on a stepped clock, the one warning
// when no port answers this machine, and real connections to 127.0.0.1 only.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "discovery/tcp_port_probe.h"
#include "orchestrator/launch_checks.h"
#include "orchestrator/orchestrator.h"
#include "run_fixture.h"
#include "simulator/simulated_aws.h"
#include "support/loopback_ports.h"

namespace varnmoor::testing {
namespace {

// A simulated account whose instances of the named hosts keep failing a check.
class ImpairedAccount : public SimulatedAWS {
 public:
  ImpairedAccount(std::set<std::string> impaired_hosts, std::string failing_check)
      : SimulatedAWS(valid_credentials(), SimulatorOptions{.speed = 100000.0, .latency_scale = 0.0}),
        impaired_hosts_(std::move(impaired_hosts)),
        failing_check_(std::move(failing_check)) {}

  // A status check is asked for by instance id alone, so the id is tied to its host here, at
  // launch. MGN launches are tied in mgn_wait_for_job instead, because there the ids come out of a
  // job.
  std::string start_instance(const SourceServer& server, const std::string& ami_id, const std::string& type,
                             const TargetConfig& target, const std::string& token) override {
    const std::string id = SimulatedAWS::start_instance(server, ami_id, type, target, token);
    remember(id, server.hostname);
    return id;
  }
  JobInfo mgn_wait_for_job(const std::string& job_id, const ProgressCallback& on_progress, double timeout) override {
    const JobInfo job = SimulatedAWS::mgn_wait_for_job(job_id, on_progress, timeout);
    // All instances of the job are put down to the host of its first source server, so the mapping
    // holds for jobs of one server each.
    for (const auto& id : job.instances) remember(id, host_of_job(job));
    return job;
  }
  InstanceStatus wait_for_status_checks(const std::string& instance_id, const ProgressCallback& on_progress,
                                        double timeout) override {
    // The simulated wait runs before the mutex is taken, so one server's wait does not hold up the
    // other workers. The outcome is changed only after it returns.
    InstanceStatus status = SimulatedAWS::wait_for_status_checks(instance_id, on_progress, timeout);
    std::lock_guard lock(mutex_);
    checked_.push_back(instance_id);
    // An id that was not remembered gets an empty host from operator[], which is not in the set
    // {"bad"}, so its status is left alone. A failing check of "system" spoils the system status;
    // any other text spoils the instance status.
    if (impaired_hosts_.count(host_by_instance_[instance_id])) {
      (failing_check_ == "system" ? status.system_status : status.instance_status) = "impaired";
    }
    return status;
  }
  void mgn_terminate_targets(SourceServer& server) override {
    {
      // The inner block releases the mutex before the simulated termination starts, so it is held
      // only for the insert.
      std::lock_guard lock(mutex_);
      terminated_hosts_.insert(server.hostname);
    }
    SimulatedAWS::mgn_terminate_targets(server);
  }
  std::vector<std::string> checked() const {
    std::lock_guard lock(mutex_);
    return checked_;
  }
  // The hosts whose launched instances the run terminated (a passed test's, before its cutover).
  bool terminated(const std::string& host) const {
    std::lock_guard lock(mutex_);
    return terminated_hosts_.count(host) > 0;
  }

 private:
  void remember(const std::string& instance_id, const std::string& host) {
    // The mutex is not recursive, so this must not be called with it already held; both callers
    // take no lock before calling.
    std::lock_guard lock(mutex_);
    host_by_instance_[instance_id] = host;
  }
  std::string host_of_job(const JobInfo& job) {
    // A job without servers looks up an empty id. Whatever does not come back as a JSON object
    // gives an empty host name, so the instance is simply not impaired.
    const Json source = source_record(job.servers.empty() ? std::string() : job.servers.front());
    return source.is_object() ? source.value("userProvidedID", std::string()) : std::string();
  }

  const std::set<std::string> impaired_hosts_;
  const std::string failing_check_;
  // Guards the three containers below, which several workers fill at once; mutable so that the
  // const readers can lock it. The two members above are const and need no lock.
  mutable std::mutex mutex_;
  std::map<std::string, std::string> host_by_instance_;
  std::vector<std::string> checked_;
  std::set<std::string> terminated_hosts_;
};

bool called(const SimulatedAWS& account, const std::string& part) {
  // The list is copied once so that begin and end belong to the same container. The match is on a
  // substring, so a part of a call's name is enough.
  const auto calls = account.api_calls();
  return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) { return call.find(part) != std::string::npos; });
}

// One way of launching an instance and how it must end when its check fails: TEST_FAILED if it was
// a test launch, FAILED if it was the final one.
struct FailedCheckCase {
  const char* name;
  MigrationMethod method;
  bool run_test;
  const char* failing_check;
  ServerState ends_in;
  const char* reason;  // after "[CheckFailed] <role> <id>: "
};

class FailedStatusCheck : public ::testing::TestWithParam<FailedCheckCase> {};

TEST_P(FailedStatusCheck, EndsTheServerWithTheReasonAndTerminatesNothing) {
  const FailedCheckCase& c = GetParam();
  // Both servers run in the same batch and account, but only "bad" is impaired, so "good" shows
  // that one failed check does not stop the others.
  auto account = std::make_shared<ImpairedAccount>(std::set<std::string>{"bad"}, c.failing_check);
  OrchestratorOptions options = run_options();
  options.run_test = c.run_test;
  // The expected reasons quote this limit, 1800 s / 60 = 30 min. The run itself does not last that
  // long, since the account runs at speed 100000.
  options.checks.status_timeout_s = 1800;
  Orchestrator engine(account, options);
  const SourceServer bad = planned("bad", c.method);
  const SourceServer good = planned("good", c.method);
  const RunResult run = run_batch(engine, {bad, good});

  const SourceServer failed = SourceServer::from_dict(run.final_snapshot(bad.uid()));
  EXPECT_EQ(failed.state, c.ends_in) << failed.run->status_detail;
  // Stops the test here if no instance was recorded, because front() on an empty list below would
  // be undefined.
  ASSERT_FALSE(failed.run->target_instance_ids.empty());
  // The role in the message depends on the flow: with run_test it is "test instance", for MGN
  // without a test "cutover instance", and for the other two methods plain "instance".
  const std::string role = c.run_test ? "test instance " : (c.method == MigrationMethod::MGN ? "cutover instance " : "instance ");
  EXPECT_EQ(failed.run->last_error, "[CheckFailed] " + role + failed.run->target_instance_ids.front() + ": " + c.reason);
  EXPECT_TRUE(failed.run->launch_checks.empty());
  if (c.ends_in == ServerState::TEST_FAILED) {
    EXPECT_NE(failed.run->status_detail.find("kept for inspection"), std::string::npos);
    EXPECT_FALSE(is_interrupted(failed)) << "a later run tests it again instead of cutting it over";
  }
  EXPECT_FALSE(account->terminated("bad")) << "a failed instance is kept for inspection";
  // The call list is not split by host, so this also rules out a terminate_instances call for the
  // good server.
  EXPECT_FALSE(called(*account, "terminate_instances")) << "nothing is terminated in EC2 either";

  const SourceServer passed = SourceServer::from_dict(run.final_snapshot(good.uid()));
  EXPECT_EQ(passed.state, ServerState::COMPLETED) << passed.run->last_error;
  EXPECT_FALSE(passed.run->launch_checks.empty());
  // The loop would pass on an empty list, which is why the line before requires at least one
  // recorded check.
  for (const auto& line : passed.run->launch_checks) EXPECT_TRUE(line.ends_with(": status checks 2/2 passed")) << line;
  // The good server's MGN cutover happened; the bad one's test stopped it before any.
  if (c.method == MigrationMethod::MGN && c.run_test) {
    const auto calls = account->api_calls();
    // Both servers' calls are in this list: 2 would mean that the failed test did not hold back
    // its cutover, 0 that the good server was stopped too.
    const auto cutovers = std::count_if(calls.begin(), calls.end(),
                                        [](const std::string& call) { return call.find("start_cutover") != std::string::npos; });
    EXPECT_EQ(cutovers, 1) << "only the server whose test passed";
  }
}

// The lambda turns each case's name into the last part of the test's name, so the names must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryLaunch, FailedStatusCheck,
    ::testing::Values(
        FailedCheckCase{"MgnTest", MigrationMethod::MGN, true, "instance", ServerState::TEST_FAILED,
                        "instance status impaired after 30 min"},
        FailedCheckCase{"MgnTestSystem", MigrationMethod::MGN, true, "system", ServerState::TEST_FAILED,
                        "system status impaired after 30 min"},
        FailedCheckCase{"MgnCutover", MigrationMethod::MGN, false, "instance", ServerState::FAILED,
                        "instance status impaired after 30 min"},
        FailedCheckCase{"VmImport", MigrationMethod::VMIE, false, "instance", ServerState::FAILED,
                        "instance status impaired after 30 min"},
        FailedCheckCase{"Rebuild", MigrationMethod::EC2, false, "instance", ServerState::FAILED,
                        "instance status impaired after 30 min"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LaunchChecksOff, NoChecksSendsNoStatusReadAndRecordsNone) {
  // The only server is one that would fail its check, so reaching COMPLETED shows that its status
  // played no part in the run.
  auto account = std::make_shared<ImpairedAccount>(std::set<std::string>{"bad"}, "instance");
  OrchestratorOptions options = run_options();
  options.checks.status_checks = false;
  Orchestrator engine(account, options);
  const SourceServer bad = planned("bad", MigrationMethod::MGN);
  const RunResult run = run_batch(engine, {bad});
  EXPECT_EQ(run.final_snapshot(bad.uid())["state"], to_string(ServerState::COMPLETED));
  EXPECT_TRUE(account->checked().empty());
  EXPECT_FALSE(run.final_snapshot(bad.uid()).contains("launch_checks"));
}

TEST(CheckPorts, TheServersOwnAndWithOsPortsItsLoginPort) {
  struct Case {
    std::vector<int> own;
    const char* os;
    bool os_ports;
    std::vector<int> expected;
  };
  // The vectors are compared in order. A login port that is added comes first, so {443} on RHEL
  // becomes {22, 443}; one already in the list keeps its place, so {443, 22} stays as it is.
  // Windows gets 3389, the other systems here 22.
  const Case cases[] = {
      {{}, "Ubuntu Server", false, {}},
      {{}, "Ubuntu Server", true, {22}},
      {{}, "Windows Server 2019", true, {3389}},
      {{443, 8080}, "Windows Server 2019", false, {443, 8080}},
      {{443, 22}, "RHEL", true, {443, 22}},  // 22 once
      {{443}, "RHEL", true, {22, 443}},
  };
  for (const Case& c : cases) {
    SourceServer server = planned("s", MigrationMethod::MGN);
    server.check_ports = c.own;
    server.os_name = c.os;
    EXPECT_EQ(ports_to_check(server, c.os_ports), c.expected) << c.os << " " << c.os_ports;
  }
}

// A port probe that answers from a script: each (address, port) opens at its
// n-th attempt (0: never). It counts every attempt; nothing is connected to.
class ScriptedProbe : public PortProbe {
 public:
  explicit ScriptedProbe(std::map<int, int> opens_at) : opens_at_(std::move(opens_at)) {}
  // The time-out argument is ignored because an answer takes no time here; only the clock's pauses
  // count.
  bool answers(const std::string& address, int port, double) override {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(address.starts_with("127.")) << address;
    // Attempts are counted by port number alone. With 443 set to open at 4, attempts 1 to 3 return
    // false and the 4th and later ones true.
    const int attempt = ++attempts_[port];
    const int opens = opens_at_.count(port) ? opens_at_.at(port) : 0;
    return opens > 0 && attempt >= opens;
  }
  int attempts(int port) {
    std::lock_guard lock(mutex_);
    // A port that was not tried gets an entry of 0 from operator[], so asking for it is allowed.
    return attempts_[port];
  }

 private:
  std::mutex mutex_;
  const std::map<int, int> opens_at_;
  std::map<int, int> attempts_;
};

// A clock that moves only when the checks pause.
struct SteppedClock {
  double now = 0;
  // The two lambdas keep a pointer to this clock, so it must outlive the checks built from these
  // options. The tests declare the clock first for that reason.
  LaunchCheckOptions options(std::shared_ptr<PortProbe> probe, double timeout) {
    LaunchCheckOptions checks;
    checks.port_timeout_s = timeout;
    checks.port_retry_s = 5;
    checks.port_probe = std::move(probe);
    checks.now = [this] { return now; };
    checks.sleep = [this](double seconds) { now += seconds; };
    return checks;
  }
};

SourceServer with_ports(const std::string& host, std::vector<int> ports) {
  SourceServer server = planned(host, MigrationMethod::EC2);
  server.check_ports = std::move(ports);
  return server;
}

TEST(PortChecks, RetryUntilEveryPortAnswersOrTheTimeOutPasses) {
  struct Case {
    const char* name;
    std::map<int, int> opens_at;
    double timeout_s;
    std::optional<std::string> failure;
    int attempts_of_443;
    double waited_s;
  };
  // With a pause of 5 s, round n happens at (n - 1) * 5 s: the 4th at 15 s, the 13th at 60 s. The
  // round at the time-out itself still counts, so 13 attempts fit into 60 s and a port opening at
  // the 14th is too late. A time-out of 0 still gives one round.
  const Case cases[] = {
      {"open at once", {{22, 1}, {443, 1}}, 60, std::nullopt, 1, 0},
      {"443 opens at the 4th round", {{22, 1}, {443, 4}}, 60, std::nullopt, 4, 15},
      {"443 never opens", {{22, 1}}, 60, "port 443 closed at 127.0.0.9 after 1 min", 13, 60},
      {"443 opens just too late", {{22, 1}, {443, 14}}, 60, "port 443 closed at 127.0.0.9 after 1 min", 13, 60},
      {"no time-out: one round", {{22, 1}}, 0, "port 443 closed at 127.0.0.9 after 0 s", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto probe = std::make_shared<ScriptedProbe>(c.opens_at);
    SteppedClock clock;
    auto account = std::make_shared<SimulatedAWS>(valid_credentials(), SimulatorOptions{.speed = 100000.0, .latency_scale = 0.0});
    const SourceServer server = with_ports("web", {22, 443});
    const std::string id = account->start_instance(server, "ami-1", "m5.large", complete_target(), "t");
    // Each case gets its own checks, because one object carries the finding that no port answered
    // over to the servers after it, as the next test shows.
    LaunchChecks on_account(clock.options(probe, c.timeout_s), account);
    std::vector<std::string> notes;
    const CheckReport report = on_account.check(server, id, "127.0.0.9", {},
                                                [&](const std::string& note, LogLevel) { notes.push_back(note); });
    EXPECT_EQ(report.failure, c.failure);
    EXPECT_EQ(probe->attempts(22), 1) << "an open port is not tried again";
    EXPECT_EQ(probe->attempts(443), c.attempts_of_443);
    // Whole multiples of 5 add up exactly in a double, so no tolerance is needed.
    EXPECT_DOUBLE_EQ(clock.now, c.waited_s);
    // The status line comes first in the report, and it is there even when a port fails
    // afterwards.
    EXPECT_EQ(report.passed.front(), "status checks 2/2 passed");
    EXPECT_TRUE(notes.empty()) << "port 22 answered: the subnet is reachable";
    if (!c.failure) EXPECT_EQ(report.passed.back(), "port 443 open at 127.0.0.9");
  }
}

TEST(PortChecks, NoPortAnsweringIsSaidOnceAndLaterServersDoNotWaitItOutAgain) {
  auto probe = std::make_shared<ScriptedProbe>(std::map<int, int>{});
  SteppedClock clock;
  auto account = std::make_shared<SimulatedAWS>(valid_credentials(), SimulatorOptions{.speed = 100000.0, .latency_scale = 0.0});
  // One object serves all three servers, since it has to remember from the first that nothing
  // answered.
  LaunchChecks checks(clock.options(probe, 600), account);
  std::vector<std::string> notes;
  std::vector<std::string> failures;
  for (const char* host : {"a", "b", "c"}) {
    const SourceServer server = with_ports(host, {8443});
    const std::string id = account->start_instance(server, "ami-1", "m5.large", complete_target(), host);
    const CheckReport report = checks.check(server, id, "127.0.0.9", {},
                                            [&](const std::string& note, LogLevel) { notes.push_back(note); });
    ASSERT_TRUE(report.failure);
    failures.push_back(*report.failure);
  }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("VPN or Direct Connect"), std::string::npos) << notes[0];
  EXPECT_EQ(failures[0], "port 8443 closed at 127.0.0.9 after 10 min");
  EXPECT_NE(failures[1].find("see the warning above"), std::string::npos) << failures[1];
  EXPECT_DOUBLE_EQ(clock.now, 600) << "only the first server waited out the time-out";
  // Server "a" is tried at 0, 5, ... 600 s, which is 600 / 5 + 1 = 121 attempts; "b" and "c" get a
  // single attempt each.
  EXPECT_EQ(probe->attempts(8443), 121 + 1 + 1);
}

TEST(SimulatedChecks, FailureInjectionImpairsTheInstanceAndPortsAnswerWithoutAConnection) {
  // Rates of 0 and 1 leave nothing to chance. Injection touches the instance status only, so the
  // system status stays "ok" at both.
  for (const double rate : {0.0, 1.0}) {
    SimulatedAWS account(valid_credentials(), SimulatorOptions{.failure_rate = rate, .speed = 100000.0, .latency_scale = 0.0});
    const SourceServer server = planned("sim", MigrationMethod::EC2);
    const std::string id = account.start_instance(server, "ami-1", "m5.large", complete_target(), "t");
    const InstanceStatus status = account.wait_for_status_checks(id);
    EXPECT_EQ(status.system_status, "ok");
    EXPECT_EQ(status.instance_status, rate > 0 ? "impaired" : "ok");
  }
  // A port nothing listens on answers: the simulated account connects nowhere.
  const LoopbackPort closed(LoopbackPort::Kind::closed);
  SimulatedAWS account(valid_credentials());
  // The probe is a pointer that the next line follows, so a null one must end the test here.
  ASSERT_TRUE(account.port_probe());
  EXPECT_TRUE(account.port_probe()->answers("127.0.0.1", closed.port(), 1));
}

// Here real connections are made. The closed port is bound but has no listener, so a connection to
// it is refused.
TEST(TcpPortProbe, AListenerOn127001AnswersAndABoundPortDoesNot) {
  const LoopbackPort open(LoopbackPort::Kind::open);
  const LoopbackPort closed(LoopbackPort::Kind::closed);
  TcpPortProbe probe;
  EXPECT_TRUE(probe.answers("127.0.0.1", open.port(), 5));
  EXPECT_FALSE(probe.answers("127.0.0.1", closed.port(), 5));
}

}  // namespace
}  // namespace varnmoor::testing
