// Readiness warnings: image formats and volume counts of VM imports, rebuilds
// without an AMI on the live account, and waves beyond the account's On-Demand
// vCPU quotas, as the engine's plan check reports them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orchestrator/orchestrator.h"
#include "orchestrator/readiness.h"
#include "sim_fixture.h"

namespace varnmoor::testing {
namespace {

// The simulated account presented as a live one, whose quotas a test sets
// (or makes unreadable) and whose look-ups it counts.
class LiveLookingAccount : public SimulatedAWS {
 public:
  using SimulatedAWS::SimulatedAWS;
  // Selects the live branches of the code under test, the quota look-ups and the AMI warning,
  // while the calls are still answered by the simulator.
  bool is_simulated() const override { return false; }
  // Counts the look-up before anything can fail, so refused ones count too. A code absent from the
  // map gives no value, which differs from a quota of 0.
  std::optional<double> service_quota(const std::string& service_code, const std::string& quota_code) override {
    ++lookups[quota_code];
    EXPECT_EQ(service_code, "ec2");
    // The message comes first and the code second; the warning later shows them as
    // "[AccessDeniedException] User is not authorized".
    if (unreadable) throw AWSError("User is not authorized to perform servicequotas:GetServiceQuota",
                                   "AccessDeniedException");
    const auto found = quotas.find(quota_code);
    return found == quotas.end() ? std::nullopt : std::optional<double>(found->second);
  }
  // Keyed by quota code, and filled by the test before the quotas are asked for.
  std::map<std::string, double> quotas;
  // Look-ups per quota code; an empty map proves that nothing was asked.
  std::map<std::string, int> lookups;
  bool unreadable = false;
};

// The address is derived from the wave, so servers of one wave share it, and tests must tell them
// apart by host name.
SourceServer planned(const std::string& name, int wave, const std::string& type,
                     MigrationMethod method = MigrationMethod::MGN) {
  SourceServer server{.hostname = name, .ip_address = "10.0.0." + std::to_string(wave)};
  server.wave = wave;
  server.method = method;
  server.target_instance_type = type;
  server.cpus = 1;
  server.ram_gb = 1;
  return server;
}

// With the format left empty, the extension of the path decides, so a test can set either one or
// make the two disagree.
SourceServer image_server(const std::string& name, const std::string& path, const std::string& format = {}) {
  SourceServer server = planned(name, 1, "m5.large", MigrationMethod::VMIE);
  server.image_path = path;
  server.image_format = format;
  return server;
}

// Takes the provider as const, so these warnings cannot come from service_quota, which is not a
// const method. The quota warnings need the separate helper below.
std::vector<std::string> warnings_of(const std::vector<SourceServer>& servers, const Provider& provider) {
  std::vector<std::string> texts;
  for (const auto& warning : readiness_warnings(servers, provider)) texts.push_back(warning.text);
  return texts;
}

// The region is fixed because it appears in the warning's text, which one test compares in full.
std::vector<std::string> quota_warnings_of(const std::vector<SourceServer>& servers, Provider& provider) {
  return quota_warnings(servers, TargetConfig{.region = "eu-west-1"}, provider);
}

bool mentions(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

TEST(Readiness, WarnsOfImageFormatsVmImportDoesNotTake) {
  SimulatedAWS account(valid_credentials(), SimulatorOptions{});
  // An explicit format beats the extension in both directions: "raw" silences the warning for
  // a.img, and "vdi" raises it for a.vmdk. Extensions match in either case, as a.VMDK shows.
  const struct {
    SourceServer server;
    bool warned;
  } cases[] = {
      {image_server("ova", "/img/a.ova"), false},
      {image_server("vmdk", "/img/a.VMDK"), false},
      {image_server("vhdx", "/img/a.vhdx"), false},
      {image_server("raw", "/img/a.raw"), false},
      {image_server("no-extension", "/img/disk"), false},  // the import sends OVA
      {image_server("qcow2", "/img/a.qcow2"), true},
      {image_server("img", "/img/a.img"), true},
      {image_server("format-set-wins", "/img/a.img", "raw"), false},
      {image_server("format-set-wrong", "/img/a.vmdk", "vdi"), true},
      {image_server("no-path", ""), false},  // the plan check already names the missing path
  };
  // Each server is checked alone, and the host name is part of the text sought, so the warning
  // must be about that server.
  for (const auto& c : cases) {
    const auto warnings = warnings_of({c.server}, account);
    EXPECT_EQ(mentions(warnings, c.server.hostname + ": disk image format"), c.warned) << c.server.hostname;
  }
  // The format is reported in upper case though the path has it in lower case. The size is
  // asserted first because indexing an empty vector would be undefined.
  const auto warnings = warnings_of({image_server("qcow2", "/img/a.qcow2")}, account);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("'QCOW2' is not one VM Import/Export takes (OVA, VMDK, VHD, VHDX or RAW)"),
            std::string::npos)
      << warnings[0];
}

TEST(Readiness, WarnsOfMoreVolumesThanOneVmImportTakes) {
  SimulatedAWS account(valid_credentials(), SimulatorOptions{});
  SourceServer server = image_server("many-disks", "/img/a.ova");
  // Exactly 21 disks is still within the limit; the one added next makes 22 and brings the
  // warning.
  server.disks.assign(21, DiskSpec{.size_gb = 10});
  EXPECT_TRUE(warnings_of({server}, account).empty());
  server.disks.push_back(DiskSpec{.size_gb = 10});
  const auto warnings = warnings_of({server}, account);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("many-disks: 22 disks, and VM Import/Export fails for a VM with more than 21 volumes", 0),
            0u)
      << warnings[0];
  // Only the method changes; the 22 disks stay, so the silence is due to the method.
  server.method = MigrationMethod::MGN;  // MGN replicates any number of disks
  EXPECT_TRUE(warnings_of({server}, account).empty());
}

TEST(Readiness, ARebuildWithoutAmiIsWarnedOfOnTheLiveAccountOnly) {
  SimulatedAWS simulated(valid_credentials(), SimulatorOptions{});
  LiveLookingAccount live(valid_credentials(), SimulatorOptions{});
  SourceServer rebuild = planned("rebuild-01", 1, "m5.large", MigrationMethod::EC2);
  // The same server, still without an AMI, goes to both accounts, so the differing result comes
  // from is_simulated alone.
  EXPECT_TRUE(warnings_of({rebuild}, simulated).empty());
  EXPECT_TRUE(mentions(warnings_of({rebuild}, live), "rebuild-01: a rebuild launches from an AMI"));
  // Setting the AMI is the only change, and afterwards no warning may mention an AMI at all.
  rebuild.run.edit().ami_id = "ami-0123456789abcdef0";
  EXPECT_FALSE(mentions(warnings_of({rebuild}, live), "AMI"));
}

TEST(Readiness, QuotaClassesFollowTheFamilysLetters) {
  // The letters before the generation digit decide, not just the first one: inf2 and mac2 begin
  // with letters of the Standard class yet have no quota here. An empty code means that no quota
  // is expected, as for an empty type or one with nothing before the dot.
  const struct {
    const char* type;
    const char* code;
  } cases[] = {
      {"m6i.large", "L-1216C47A"}, {"c5.18xlarge", "L-1216C47A"}, {"r5.large", "L-1216C47A"},
      {"t3.nano", "L-1216C47A"},   {"z1d.large", "L-1216C47A"},   {"x2idn.16xlarge", "L-7295265B"},
      {"u-6tb1.56xlarge", "L-43DA4232"}, {"g5.xlarge", ""},       {"p4d.24xlarge", ""},
      {"inf2.xlarge", ""},         {"mac2.metal", ""},            {"", ""},
      {".large", ""},
  };
  for (const auto& c : cases) {
    const auto quota = on_demand_vcpu_quota(c.type);
    // A missing quota is turned into an empty string so that both outcomes compare in one line.
    EXPECT_EQ(quota ? std::string(quota->code) : std::string(), c.code) << c.type;
  }
}

// Wave 1: 2 x m5.2xlarge (16 vCPUs); wave 2: 1 x m5.4xlarge (16 more, 32 running)
// and an x2idn.16xlarge (64 X vCPUs); wave 3: an instance type no catalogue knows.
std::vector<SourceServer> three_waves() {
  // The unknown type adds no vCPUs, so wave 3 gets no warning even under a quota of 8, which waves
  // 1 and 2 both pass.
  return {planned("w1-a", 1, "m5.2xlarge"), planned("w1-b", 1, "m5.2xlarge"), planned("w2-a", 2, "m5.4xlarge"),
          planned("w2-x", 2, "x2idn.16xlarge"), planned("w3-odd", 3, "z9.mystery")};
}

TEST(Readiness, WarnsOfTheWavesThatRunMoreVcpusThanTheQuota) {
  // Totals accumulate over the waves, and a total equal to the quota is allowed. Standard use is
  // 16 in wave 1 and 32 in wave 2, so a quota of 32 is silent, 31 warns for wave 2 only, and 8
  // warns for both. The X class is counted apart: its 64 vCPUs pass a quota of 0 whatever room the
  // Standard quota has.
  const struct {
    const char* name;
    std::map<std::string, double> quotas;
    std::vector<std::string> expected_waves;  // "wave:code" of each quota warning
  } cases[] = {
      {"every quota large enough", {{"L-1216C47A", 32}, {"L-7295265B", 64}}, {}},
      {"the second wave passes the standard quota: earlier instances keep running",
       {{"L-1216C47A", 31}, {"L-7295265B", 64}}, {"2:L-1216C47A"}},
      {"the first wave already passes it, and so does every later one",
       {{"L-1216C47A", 8}, {"L-7295265B", 100}}, {"1:L-1216C47A", "2:L-1216C47A"}},
      {"the X quota alone", {{"L-1216C47A", 1000}, {"L-7295265B", 0}}, {"2:L-7295265B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveLookingAccount live(valid_credentials(), SimulatorOptions{});
    live.quotas = c.quotas;
    std::vector<std::string> found;
    for (const auto& warning : quota_warnings_of(three_waves(), live)) {
      // The plan uses just these two quota classes, so a warning without the first code is taken
      // to be about the second.
      const std::string code = warning.find("L-1216C47A") != std::string::npos ? "L-1216C47A" : "L-7295265B";
      // "Wave " is five characters long and the number ends at the first colon. In "Wave 2: with"
      // the colon is at 6, so one character is cut out, giving "2:L-1216C47A" for a Standard
      // warning.
      found.push_back(warning.substr(5, warning.find(':') - 5) + ":" + code);
    }
    EXPECT_EQ(found, c.expected_waves);
    // One look-up per quota class the plan uses, whatever the number of waves.
    EXPECT_EQ(live.lookups, (std::map<std::string, int>{{"L-1216C47A", 1}, {"L-7295265B", 1}}));
  }
}

TEST(Readiness, AQuotaWarningNamesTheCountTheQuotaAndWhatToDo) {
  LiveLookingAccount live(valid_credentials(), SimulatorOptions{});
  // The m5.4xlarge has 16 vCPUs and the m5.large 2, so the wave needs 18 against a quota of 16.
  live.quotas = {{"L-1216C47A", 16}};
  const auto warnings = quota_warnings_of({planned("w1-a", 1, "m5.4xlarge"), planned("w1-b", 1, "m5.large")}, live);
  ASSERT_EQ(warnings.size(), 1u);
  // The whole text is compared, which also fixes that the quota, held as a double, prints as 16
  // without decimals.
  EXPECT_EQ(warnings[0],
            "Wave 1: with its instances the plan runs 18 vCPUs of Running On-Demand Standard (A, C, D, H, I, M, R, T, "
            "Z) instances, above the account's quota of 16 (L-1216C47A in eu-west-1; instances already running count "
            "too), so launches would fail; request an increase in Service Quotas, or plan smaller instance types or "
            "fewer servers per wave.");
}

TEST(Readiness, AnUnreadableQuotaIsAWarningNotAFailure) {
  LiveLookingAccount live(valid_credentials(), SimulatorOptions{});
  live.unreadable = true;
  const auto warnings = quota_warnings_of(three_waves(), live);
  ASSERT_EQ(warnings.size(), 2u);  // one per quota class, not per wave
  // The Standard class comes first, and the error's code and message are passed on in the warning.
  EXPECT_EQ(warnings[0].rfind("Could not read the account's quota of Running On-Demand Standard", 0), 0u);
  EXPECT_NE(warnings[0].find("[AccessDeniedException] User is not authorized"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("check it in the Service Quotas console before the run."), std::string::npos);
}

TEST(Readiness, TheSimulatedAccountHasNoQuotasToAsk) {
  SimulatedAWS account(valid_credentials(), SimulatorOptions{});
  // The same waves that warn on a live account give nothing here, not even a warning that a quota
  // could not be read.
  EXPECT_TRUE(quota_warnings_of(three_waves(), account).empty());
}

TEST(Readiness, ThePlanCheckAsksNothingAndAStartLogsTheQuotaWarningsBeforeItsStartLine) {
  // The engine shares this account, and the test keeps its own pointer of the derived type to set
  // quotas and read the look-up counts.
  auto live = std::make_shared<LiveLookingAccount>(valid_credentials(),
                                                   SimulatorOptions{.speed = 100000.0, .latency_scale = 0.0});
  live->quotas = {{"L-1216C47A", 4}};
  Orchestrator engine(live, OrchestratorOptions{.target = TargetConfig{.vpc_id = "vpc-1",
                                                                       .subnet_id = "subnet-1",
                                                                       .security_group_id = "sg-1"},
                                                .install_agent = false,
                                                .run_test = false});
  // This rebuild needs 8 vCPUs against a quota of 4, yet the AMI warning is the only problem
  // reported, since the plan check leaves quotas out.
  const auto problems = engine.check_plan({planned("rebuild-01", 1, "m5.2xlarge", MigrationMethod::EC2)});
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].text.find("a rebuild launches from an AMI"), std::string::npos) << problems[0].text;
  EXPECT_FALSE(problems[0].blocking);
  EXPECT_TRUE(live->lookups.empty()) << "a plan check sends nothing to the account";

  // Passing the quota only warns: the run starts all the same, and its start line must follow the
  // warning.
  engine.start({planned("app-01", 1, "m5.2xlarge")});
  // Draining waits until the run has ended, so no log line can still be missing.
  engine.wait();
  std::vector<std::string> lines;
  for (const auto& event : engine.events().drain()) {
    if (const auto* line = std::get_if<LogEvent>(&event)) {
      lines.push_back(line->record.level + " " + line->record.message);
    }
  }
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("WARNING Wave 1: with its instances the plan runs 8 vCPUs", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("INFO Starting 1 migration(s) against LIVE AWS", 0), 0u) << lines[1];
}

}  // namespace
}  // namespace varnmoor::testing

namespace varnmoor::testing {
namespace {

// Each problem of the plan check says what it is about: the drivers choose
// their hints by it.
TEST(Readiness, EveryPlanProblemNamesWhatItIsAbout) {
  // One server that causes three warnings: it is a physical machine, its image is qcow2, and its
  // 22 disks are one more than an import takes.
  SourceServer odd_image = image_server("odd", "/img/a.qcow2");
  odd_image.server_type = ServerType::PHYSICAL;
  odd_image.disks.assign(22, DiskSpec{.size_gb = 10});
  SourceServer untyped = planned("untyped", 1, "", MigrationMethod::EC2);
  // Gives this rebuild an AMI, so that the missing instance type is its only problem; the next
  // server has the opposite lack.
  untyped.run.edit().ami_id = "ami-0123456789abcdef0";
  const SourceServer rebuild = planned("rebuild", 1, "m5.large", MigrationMethod::EC2);
  auto live = std::make_shared<LiveLookingAccount>(valid_credentials(), SimulatorOptions{});
  const Orchestrator engine(live, OrchestratorOptions{.target = TargetConfig{.vpc_id = "vpc-1",
                                                                             .subnet_id = "subnet-1",
                                                                             .security_group_id = "sg-1",
                                                                             .import_bucket = "Bad_Bucket"}});
  std::vector<std::pair<std::string, bool>> seen;
  for (const auto& problem : engine.check_plan({odd_image, untyped, rebuild})) {
    seen.emplace_back(to_string(problem.kind), problem.blocking);
  }
  // The vectors are compared in order, so the sequence of problems is checked as well. Only the
  // bucket name blocks.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"bucket name", true}, {"physical image", false}, {"no instance type", false},
      {"image format", false}, {"volumes", false},      {"rebuild without AMI", false}};
  EXPECT_EQ(seen, expected);
}

// The live upload has nothing to send, so the run cannot start; the simulated
// account makes up its image, so there it stays a warning.
TEST(Readiness, AVmImportWithoutADiskImageBlocksALiveRunOnly) {
  // Only the bucket is set, and no problem about the network fields is expected: the checks below
  // allow just the missing image.
  const TargetConfig target{.import_bucket = "vm-images"};
  SourceServer imaged = image_server("img-01", "/images/img-01.vmdk");
  SourceServer no_image = image_server("img-02", "");
  // Serves as the expected problem on the live account and as the expected text of the refused
  // start.
  const PlanProblem problem{PlanProblemKind::NO_DISK_IMAGE,
                            "img-02: VM Import/Export requires a local disk image path (OVA/VHD/VMDK).", true};

  auto live = std::make_shared<LiveLookingAccount>(valid_credentials(), SimulatorOptions{});
  Orchestrator on_live(live, OrchestratorOptions{.target = target});
  EXPECT_EQ(on_live.check_plan({imaged, no_image}), std::vector<PlanProblem>{problem});
  // Starting repeats the plan's verdict as an exception with the same text. Without the
  // ADD_FAILURE, a start that went through would leave this test passing.
  try {
    on_live.start({imaged, no_image});
    ADD_FAILURE() << "a live run started a VM import without an image";
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "ValidationFailed");
    EXPECT_EQ(std::string(error.what()), problem.text);
  }
  // A refused start must not leave the engine marked as running.
  EXPECT_FALSE(on_live.running());

  Orchestrator on_simulated(std::make_shared<SimulatedAWS>(valid_credentials(), SimulatorOptions{}),
                            OrchestratorOptions{.target = target});
  // Kind and text are the same as on the live account; only the blocking flag differs.
  EXPECT_EQ(on_simulated.check_plan({imaged, no_image}), (std::vector<PlanProblem>{{problem.kind, problem.text, false}}));
}

}  // namespace
}  // namespace varnmoor::testing
