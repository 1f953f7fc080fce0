#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "models/log_record.h"
#include "models/project.h"
#include "util/file_io.h"

namespace varnmoor {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("varnmoor-models-" + new_id("t"))) { fs::create_directories(path_); }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The project the fixture file holds: a non-ASCII host name, a history, one
// start time and an absent finish time.
MigrationProject fixture_project() {
  SourceServer server;
  server.hostname = "s\u00f8ren-db01";
  server.ip_address = "10.0.0.5";
  server.os_name = "Ubuntu";
  server.os_version = "22.04";
  server.cpus = 4;
  server.ram_gb = 16.0;
  server.disks = {DiskSpec{"root", 100.0, true, "/dev/sda", "/", "ext4", 42.5}};
  server.notes = "caf\u00e9 \u2615 notes";
  server.wave = 2;
  server.priority = 1;
  server.app_name = "erp";
  server.environment = "prod";
  server.state = ServerState::REPLICATING;
  server.run.edit().status_detail = "Replicating - starting data replication";
  server.run.edit().mgn_source_server_id = "s-0sim-00000001";
  server.target_instance_type = "m5.xlarge";
  server.progress = 15.0;
  server.run.edit().started_at = 1765774800.25;
  server.run.edit().history = Json::array(
      {Json{
           {"ts", 1765774800.125}, {"state", "Validated"}, {"detail", "checking MGN prerequisites"}, {"progress", 1.0}},
       Json{{"ts", 1765774800.25},
            {"state", "Replicating"},
            {"detail", "starting data replication"},
            {"progress", 15.0}}});
  MigrationProject project;
  project.name = "fixture-project";
  project.updated = 1765774900.5;
  project.target.region = "eu-west-1";
  project.target.vpc_id = "vpc-1";
  project.target.subnet_id = "subnet-1";
  project.target.security_group_id = "sg-1";
  project.target.subnet_name = "prod-app-a";
  project.target.vpc_name = "prod";
  project.servers = {server};
  return project;
}

const fs::path FIXTURE = fs::path(VARNMOOR_SOURCE_DIR) / "tests/fixtures/models/project_nonascii.json";

TEST(ProjectFile, WritesTheExactBytesOfTheReferenceFile) {
  EXPECT_EQ(fixture_project().to_text(), read_file(FIXTURE));
}

TEST(ProjectFile, LoadsTheReferenceFileBackToTheSameProject) {
  const MigrationProject loaded = MigrationProject::load(FIXTURE);
  EXPECT_EQ(loaded, fixture_project());
  EXPECT_EQ(loaded.servers.at(0).hostname, "s\u00f8ren-db01");
  EXPECT_FALSE(loaded.servers.at(0).run->finished_at.has_value());
}

TEST(ProjectFile, SaveStampsUpdatedAndRoundTrips) {
  TempDir dir;
  MigrationProject project = fixture_project();
  project.servers[0].record(ServerState::FAILED, "boom");
  const double before = project.updated;
  project.save(dir.path() / "p.json");
  EXPECT_GT(project.updated, before);
  EXPECT_EQ(MigrationProject::load(dir.path() / "p.json"), project);
  EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "p.json") << "no temporary file is left behind";
}

TEST(ProjectFile, MissingTargetAndServersGiveDefaults) {
  const MigrationProject project = MigrationProject::from_dict(Json::parse(R"({"name": "x"})"));
  EXPECT_TRUE(project.servers.empty());
  EXPECT_EQ(project.target, TargetConfig{});
  EXPECT_EQ(project.mode, "simulated");
  const MigrationProject with_nulls = MigrationProject::from_dict(Json::parse(R"({"target": null, "servers": null})"));
  EXPECT_EQ(with_nulls.name, "onprem-to-aws");
  EXPECT_TRUE(with_nulls.servers.empty());
}

TEST(ProjectFile, BadFilesFailAsAWholeWithAMessageNamingTheProblem) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    const char* expected;
  } cases[] = {
      {"not JSON", "name: x", "invalid JSON"},
      {"byte-order mark", "\xEF\xBB\xBF{\"name\": \"x\"}", "byte-order mark"},
      {"server without hostname", R"({"servers": [{"hostname": "a"}, {"ip_address": "10.0.0.1"}]})", "hostname"},
      {"not an object", "[1, 2]", "JSON object"},
  };
  for (const auto& c : cases) {
    const fs::path path = dir.path() / "bad.json";
    std::ofstream(path, std::ios::binary) << c.content;
    try {
      MigrationProject::load(path);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << c.name << ": " << error.what();
    }
  }
  EXPECT_THROW(MigrationProject::load(dir.path() / "absent.json"), std::runtime_error);
}

TEST(ProjectFile, FailedSaveLeavesTheOldFile) {
  TempDir dir;
  const fs::path target = dir.path() / "occupied";
  fs::create_directories(target / "child");  // a non-empty folder cannot be replaced by a file
  MigrationProject project = fixture_project();
  EXPECT_THROW(project.save(target), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(target / "child"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "temporary removed";
  EXPECT_THROW(project.save(dir.path() / "missing-folder" / "p.json"), std::runtime_error);
}

TEST(SourceServerReading, DropsDerivedKeysAndKeepsUnknownOnes) {
  const SourceServer server = SourceServer::from_dict(
      Json::parse(R"({"hostname": "web", "uid": "zzz|1", "total_disk_gb": 99, "surprise": [1], "type_label": "x",
                      "spec_summary": "y"})"));
  EXPECT_EQ(server.uid(), "web|");
  const Json written = server.to_dict();
  for (const char* derived : {"uid", "total_disk_gb", "type_label", "spec_summary"}) {
    EXPECT_FALSE(written.contains(derived)) << derived << " would go stale";
  }
  EXPECT_EQ(written["surprise"], Json::array({1}));
  // A server read without unknown keys carries none, and compares equal to a fresh one.
  EXPECT_EQ(SourceServer::from_dict(SourceServer{.hostname = "web"}.to_dict()), SourceServer{.hostname = "web"});
  // A fresh server holds no history entry, and writes its history as the empty list files have always held.
  const std::string fresh = dump_json(SourceServer{.hostname = "web"}.to_dict(), -1);
  EXPECT_NE(fresh.find(R"("history":[])"), std::string::npos) << fresh;
}

// The run record lives out of line: a server must still behave as a plain value.
TEST(SourceServerRecord, RunRecordIsPartOfTheServersValue) {
  const SourceServer planned{.hostname = "web"};
  EXPECT_TRUE(planned.run.empty()) << "a server no run touched carries no run record";
  EXPECT_TRUE(SourceServer::from_dict(planned.to_dict()).run.empty()) << "nor does one read back";

  SourceServer ran = planned;
  ran.record(ServerState::REPLICATING, "syncing", 30.0);
  ran.run.edit().target_instance_ids = {"i-1"};
  EXPECT_TRUE(planned.run.empty()) << "a copy's run is its own";
  EXPECT_NE(ran, planned);

  SourceServer copy = ran;
  copy.run.edit().target_instance_ids.push_back("i-2");
  EXPECT_EQ(ran.run->target_instance_ids, std::vector<std::string>{"i-1"}) << "copies are deep";
  copy = ran;
  EXPECT_EQ(copy, ran);
  EXPECT_EQ(SourceServer::from_dict(ran.to_dict()), ran);

  SourceServer touched = planned;
  touched.run.edit();
  EXPECT_EQ(touched, planned) << "an empty run record equals none";
}

std::vector<std::string> keys_of(const Json& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map.items()) keys.push_back(key);
  return keys;
}

TEST(ProjectFile, AFileFromAnotherVersionKeepsWhatThisOneDoesNotKnow) {
  TempDir dir;
  std::vector<std::string> notes;
  MigrationProject project =
      MigrationProject::load(fs::path(VARNMOOR_SOURCE_DIR) / "tests/fixtures/models/project_from_another_version.json",
                             &notes);
  EXPECT_EQ(notes,
            (std::vector<std::string>{
                R"(target: "bandwidth_throttling_mbps" was "fast", which this version cannot read; it is now 0)",
                R"(server web-01: "method" was "REPLATFORM", which this version cannot read; it is now "MGN")",
                R"(server web-01: "state" was "Archived", which this version cannot read; it is now "Discovered")",
                R"(server db-01: "cpus" was "four", which this version cannot read; it is now 0)",
            }));
  project.save(dir.path() / "saved.json");
  const Json saved = parse_json(read_file(dir.path() / "saved.json"));
  EXPECT_EQ(keys_of(saved), (std::vector<std::string>{"name", "mode", "updated", "target", "servers", "format",
                                                      "owner_team"}));
  EXPECT_EQ(saved["format"], 3);
  EXPECT_EQ(saved["owner_team"], Json::parse(R"({"name": "platform"})"));
  const std::vector<std::string> target_keys = keys_of(saved["target"]);
  EXPECT_EQ(target_keys.back(), "tags");
  EXPECT_EQ(target_keys.size(), TargetConfig{}.to_dict().size() + 1);
  EXPECT_EQ(saved["target"]["tags"]["team"], "ops");

  const Json& web = saved["servers"][0];
  std::vector<std::string> web_keys = keys_of(web);
  const std::size_t known = SourceServer{}.to_dict().size();
  ASSERT_EQ(web_keys.size(), known + 2);
  EXPECT_EQ(web_keys[known - 1], "history");  // the known keys first, in field order
  EXPECT_EQ(web_keys[known], "owner");        // then the unknown ones, in file order
  EXPECT_EQ(web_keys[known + 1], "labels");
  EXPECT_EQ(web["labels"], Json::array({"a", "b"}));
  EXPECT_FALSE(web.contains("uid"));
  EXPECT_FALSE(web.contains("total_disk_gb"));
  EXPECT_EQ(web["disks"][0]["iops"], 3000);
  EXPECT_EQ(keys_of(saved["servers"][1]).size(), known);

  // Read again, the saved file gives the same project and nothing more to report.
  notes.clear();
  MigrationProject again = MigrationProject::load(dir.path() / "saved.json", &notes);
  EXPECT_EQ(notes, std::vector<std::string>{});
  again.updated = project.updated;
  EXPECT_EQ(again, project);
}

TEST(ProjectFile, EachKindOfUnreadableValueIsNamed) {
  struct Replaced {
    const char* field;
    const char* was;  // as JSON text, cut
    const char* now;
  };
  struct Case {
    const char* server_fields;  // added to {"hostname": "h", ...}
    std::vector<Replaced> replaced;
  } cases[] = {
      // Readable values, read as the lenient readers say: nothing to report.
      {R"("state": "completed", "method": "vmie", "server_type": "Physical")", {}},
      {R"("cpus": "8", "wave": 2.9, "priority": null, "ram_gb": " 7.5 ", "progress": false)", {}},
      {R"("notes": 12, "discovered": "yes", "started_at": null, "disks": null, "mgn_job_ids": [1, "j"])", {}},
      // Replaced ones.
      {R"("server_type": "Mainframe")", {{"server_type", R"("Mainframe")", R"("Virtual")"}}},
      {R"("cpus": "8.0")", {{"cpus", R"("8.0")", "0"}}},
      {R"("cpus": 1e12)", {{"cpus", "1000000000000.0", "0"}}},
      {R"("ssh_port": 18446744073709551615)", {{"ssh_port", "18446744073709551615", "0"}}},
      {R"("ram_gb": "lots")", {{"ram_gb", R"("lots")", "0.0"}}},
      {R"("notes": {"a": 1})", {{"notes", R"({"a":1})", R"("")"}}},
      {R"("discovered": [true])", {{"discovered", "[true]", "false"}}},
      {R"("started_at": "yesterday")", {{"started_at", R"("yesterday")", "null"}}},
      {R"("mgn_job_ids": "j-1")", {{"mgn_job_ids", R"("j-1")", "[]"}}},
      {R"("disks": [{"size_gb": "big"}, 7])",
       {{"disks[0].size_gb", R"("big")", "0.0"},
        {"disks[1]", "7", R"({"name":"disk-0","size_gb":0.0,"boot":false,"device":"","...)"}}},
      {R"("method": {"kind": "x"})", {{"method", R"({"kind":"x"})", R"("MGN")"}}},
      {R"("method": "REPLATFORM-WITH-A-VERY-LONG-NAME-THAT-GOES-ON-AND-ON-AND-ON-FOREVER")",
       {{"method", R"("REPLATFORM-WITH-A-VERY-LONG-NAME-THAT-GOES-ON-AND-ON-AND...)", R"("MGN")"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server_fields);
    std::vector<std::string> notes;
    MigrationProject::from_dict(
        Json::parse(std::string(R"({"servers": [{"hostname": "h", )") + c.server_fields + "}]}"), &notes);
    std::vector<std::string> expected;
    for (const auto& r : c.replaced) {
      expected.push_back(std::string("server h: \"") + r.field + "\" was " + r.was +
                         ", which this version cannot read; it is now " + r.now);
    }
    EXPECT_EQ(notes, expected);
  }
  std::vector<std::string> notes;
  MigrationProject::from_dict(
      Json::parse(R"({"name": ["x"], "updated": "yesterday", "target": "prod", "servers": {"hostname": "h"}})"),
      &notes);
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_TRUE(notes[0].starts_with(R"(project: "name" was ["x"], which this version cannot read; it is now "onp)"))
      << notes[0];
  EXPECT_TRUE(notes[1].starts_with(R"(project: "updated" was "yesterday")")) << notes[1];
  EXPECT_TRUE(notes[2].starts_with(R"(project: "target" was "prod")")) << notes[2];
  EXPECT_EQ(notes[3], R"(project: "servers" was {"hostname":"h"}, which this version cannot read; it is now [])");
}

TEST(SourceServerReading, CoercesWholeNumbers) {
  struct Case {
    const char* json;
    int cpus;
  } cases[] = {
      {R"("8")", 8},   {"8.7", 8},   {R"("8.0")", 0}, {"null", 0}, {R"(" -3 ")", -3}, {"false", 0},
      {R"("")", 0},    {"true", 1},  {"-4.9", -4},   {R"("x")", 0}, {"[8]", 0},     {"1e20", 0},
  };
  for (const auto& c : cases) {
    const auto map = Json::parse(std::string(R"({"hostname": "h", "cpus": )") + c.json + "}");
    EXPECT_EQ(SourceServer::from_dict(map).cpus, c.cpus) << c.json;
  }
  EXPECT_EQ(SourceServer::from_dict(Json{{"hostname", "h"}}).cpus, 2) << "missing keeps the default";
}

TEST(SourceServerReading, CoercesReals) {
  struct Case {
    const char* json;
    double ram;
  } cases[] = {{R"(" 7.5 ")", 7.5}, {"3", 3.0}, {"null", 0.0}, {R"("lots")", 0.0}, {R"("1e1")", 10.0}, {"{}", 0.0}};
  for (const auto& c : cases) {
    const auto map = Json::parse(std::string(R"({"hostname": "h", "ram_gb": )") + c.json + "}");
    EXPECT_DOUBLE_EQ(SourceServer::from_dict(map).ram_gb, c.ram) << c.json;
  }
}

TEST(SourceServerReading, DisksNullOrMissingGiveNone) {
  for (const char* disks : {"null", "[]"}) {
    const auto server = SourceServer::from_dict(Json::parse(std::string(R"({"hostname": "h", "disks": )") + disks + "}"));
    EXPECT_TRUE(server.disks.empty());
    EXPECT_EQ(server.total_disk_gb(), 0.0);
  }
}

TEST(Enumerations, CoerceByValueThenByUpperCasedName) {
  EXPECT_EQ(coerce(Json("Agent registered"), ServerState::DISCOVERED), ServerState::AGENT_READY);
  EXPECT_EQ(coerce(Json("agent_ready"), ServerState::DISCOVERED), ServerState::AGENT_READY);
  EXPECT_EQ(coerce(Json("agent registered"), ServerState::DISCOVERED), ServerState::DISCOVERED);
  EXPECT_EQ(coerce(Json("Migrated"), ServerState::DISCOVERED), ServerState::COMPLETED);
  EXPECT_EQ(coerce(Json("completed"), ServerState::DISCOVERED), ServerState::COMPLETED);
  EXPECT_EQ(coerce(Json("migrated"), ServerState::DISCOVERED), ServerState::DISCOVERED);
  EXPECT_EQ(coerce(Json("failed"), ServerState::DISCOVERED), ServerState::FAILED);
  EXPECT_EQ(coerce(Json("vmie"), MigrationMethod::MGN), MigrationMethod::VMIE);
  EXPECT_EQ(coerce(Json("Rebuild as new EC2"), MigrationMethod::MGN), MigrationMethod::MGN);
  EXPECT_EQ(coerce(Json(3), MigrationMethod::EC2), MigrationMethod::EC2);
  EXPECT_EQ(coerce(Json("physical"), ServerType::VIRTUAL), ServerType::PHYSICAL);
  EXPECT_EQ(label(MigrationMethod::VMIE), "VM Import/Export (disk image)");
  const auto server = SourceServer::from_dict(Json{{"hostname", "h"}, {"state", "agent_ready"}, {"method", "EC2"}});
  EXPECT_EQ(server.state, ServerState::AGENT_READY);
  EXPECT_EQ(server.method, MigrationMethod::EC2);
}

TEST(Enumerations, StateSets) {
  for (const auto& entry : enum_entries<ServerState>()) {
    const bool terminal = is_terminal(entry.member);
    const bool idle = is_idle(entry.member);
    EXPECT_FALSE(terminal && idle) << entry.name;
    if (entry.member == ServerState::TEST_FAILED) {
      EXPECT_FALSE(terminal || idle);
    }
  }
  EXPECT_TRUE(is_idle(ServerState::TARGET_TERMINATED));
  EXPECT_TRUE(is_terminal(ServerState::CANCELLED));
}

TEST(SourceServerDerived, DiskTotalSummaryAndTypeLabel) {
  SourceServer server{.hostname = "h"};
  server.disks = {DiskSpec{.size_gb = 10.25}, DiskSpec{.size_gb = 0.0}};
  EXPECT_DOUBLE_EQ(server.total_disk_gb(), 10.2) << "a tie goes to the even digit";
  EXPECT_EQ(server.spec_summary(), "2 vCPU / 4 GiB / 10.2 GB");
  server.ram_gb = 120.5;
  server.disks = {DiskSpec{.size_gb = 2000000.0}};
  EXPECT_EQ(server.spec_summary(), "2 vCPU / 120.5 GiB / 2e+06 GB");
  server.server_type = ServerType::PHYSICAL;
  server.hypervisor = "KVM/QEMU";
  EXPECT_EQ(server.type_label(), "Physical");
  server.server_type = ServerType::VIRTUAL;
  EXPECT_EQ(server.type_label(), "Virtual (KVM/QEMU)");
}

TEST(SourceServerRecord, KeepsHistoryDetailProgressAndTimes) {
  SourceServer server{.hostname = "h"};
  server.progress = 42.0;
  server.record(ServerState::VALIDATED);
  EXPECT_EQ(server.run->status_detail, "Validated");
  EXPECT_EQ(server.run->history.back()["detail"], "");
  EXPECT_EQ(server.run->history.back()["progress"], 42.0);
  EXPECT_FALSE(server.run->started_at);

  server.record(ServerState::REPLICATING, "copying", 15.0);
  ASSERT_TRUE(server.run->started_at);
  const double started = *server.run->started_at;
  server.record(ServerState::AGENT_INSTALLING, "", 3.0);
  EXPECT_EQ(*server.run->started_at, started);

  server.record(ServerState::FAILED, "first");
  ASSERT_TRUE(server.run->finished_at);
  const double finished = *server.run->finished_at;
  server.record(ServerState::FAILED, "second");
  EXPECT_EQ(*server.run->finished_at, finished) << "the first finish time stays";
  EXPECT_EQ(server.run->history.size(), 5u);
  EXPECT_EQ(server.run->history.back()["state"], "Failed");
  EXPECT_EQ(server.run->history.back().size(), 4u);
}

TEST(Credentials, MaskedShowsNoSecret) {
  const Credentials credentials{"AKIAABCDEFGHIJKLMNOP", "12345678", "", "eu-west-1"};
  const Json masked = credentials.masked();
  EXPECT_EQ(masked["aws_access_key_id"], "AKIA************MNOP");
  EXPECT_EQ(masked["aws_secret_access_key"], "****");
  EXPECT_EQ(masked["aws_session_token"], "");
  EXPECT_EQ(masked["region"], "eu-west-1");
  EXPECT_EQ(mask_secret("123456789"), "1234*6789");
  EXPECT_EQ(mask_secret("a"), "****");
  EXPECT_TRUE(credentials.has_static_keys());
  EXPECT_FALSE(Credentials{.access_key_id = "AKIA"}.has_static_keys());
}

TEST(TargetConfig, MissingNamesTheEmptyNetworkFieldsInOrder) {
  TargetConfig target;
  EXPECT_EQ(target.missing(), (std::vector<std::string>{"vpc_id", "subnet_id", "security_group_id"}));
  target.subnet_id = "subnet-1";
  EXPECT_EQ(target.missing(), (std::vector<std::string>{"vpc_id", "security_group_id"}));
  const TargetConfig read = TargetConfig::from_dict(Json{{"vpc_id", "v"}, {"bogus", 1}, {"create_public_ip", false}});
  EXPECT_EQ(read.vpc_id, "v");
  EXPECT_FALSE(read.create_public_ip);
  EXPECT_EQ(read.replication_server_instance_type, "m5.large");
}

// The upload cap is written only when set, so files without one keep the bytes older versions wrote.
TEST(TargetConfig, UploadCapIsWrittenOnlyWhenSet) {
  TargetConfig target;
  EXPECT_FALSE(target.to_dict().contains("upload_max_bandwidth"));
  target.upload_max_bandwidth = "50MB/s";
  const Json written = target.to_dict();
  EXPECT_EQ(written.value("upload_max_bandwidth", ""), "50MB/s");
  const TargetConfig read = TargetConfig::from_dict(written);
  EXPECT_EQ(read.upload_max_bandwidth, "50MB/s");
  EXPECT_TRUE(read.unknown_keys.empty()) << read.unknown_keys.dump();
}

TEST(SourceServerRecord, AnImageUploadIsWrittenOnlyWhenSetAndReadBackWhole) {
  SourceServer server;
  EXPECT_FALSE(server.to_dict().contains("image_upload"));
  EXPECT_FALSE(server.to_dict().contains("image_key"));
  server.run.edit().image_upload =
      ImageUpload{"2~abc", "bucket-1", "vmie/web01.vmdk", 8u << 30, true};  // beyond 32 bits
  server.run.edit().image_key = "vmie/web01-10.0.0.5/web01.vmdk";
  const Json written = server.to_dict();
  std::vector<ReplacedValue> replaced;
  const SourceServer read = SourceServer::from_dict(written, replaced);
  EXPECT_EQ(read.run->image_upload, server.run->image_upload);
  EXPECT_EQ(read.run->image_key, server.run->image_key);
  EXPECT_TRUE(replaced.empty()) << describe_replaced("server", replaced.front());
  EXPECT_TRUE(read.unknown_keys.is_null()) << read.unknown_keys.dump();

  // From a hand-edited or hostile file: no id is no upload; a part size that
  // is no whole number of bytes leaves the size to the settings.
  struct Case {
    Json map;
    std::optional<std::uint64_t> part_size;  // absent: no upload read
  };
  const Case cases[] = {
      {Json{{"bucket", "b"}}, std::nullopt},
      {Json{{"upload_id", ""}}, std::nullopt},
      {Json::array({"u"}), std::nullopt},
      {Json{{"upload_id", "u"}, {"part_size", -5}}, 0},
      {Json{{"upload_id", "u"}, {"part_size", 8.5}}, 0},
      {Json{{"upload_id", "u"}, {"part_size", "8388608"}}, 0},
      {Json{{"upload_id", "u"}, {"part_size", 8388608}}, 8388608},
  };
  for (const Case& c : cases) {
    const auto upload = ImageUpload::from_dict(c.map);
    EXPECT_EQ(upload.has_value(), c.part_size.has_value()) << c.map.dump();
    if (upload && c.part_size) EXPECT_EQ(upload->part_size, *c.part_size) << c.map.dump();
  }
}

// The run journal writes records through append_text: it must give exactly
// the text of the record's map, at any depth, whatever the record holds.
TEST(SourceServerRecord, AppendedTextIsTheTextOfItsMapAtAnyDepth) {
  SourceServer fresh;
  SourceServer ran = fresh;
  ran.hostname = "web\u00e9";
  ran.record(ServerState::REPLICATING, "uploading \"disk\"\n", 5.0);
  ran.record(ServerState::TESTING);
  ran.run.edit().client_tokens["RunInstances"] = "t-1";
  ran.run.edit().image_upload = ImageUpload{"u-1", "b", "vmie/web.vmdk", 8 << 20, false};
  ran.run.edit().image_key = "vmie/web-/web.vmdk";
  // A key this version does not know, holding what looks like the placeholder one level deeper.
  ran.unknown_keys = Json{{"future", {{"history", nullptr}}}};
  SourceServer emptied = ran;
  emptied.run.edit().history = Json::array();

  for (const SourceServer* server : {&fresh, &ran, &emptied}) {
    const std::string flat = dump_json(server->to_dict());
    for (const std::size_t depth : {0, 2}) {
      std::string nested;
      for (const char c : flat) nested += c == '\n' ? "\n" + std::string(depth * 2, ' ') : std::string(1, c);
      // Text before it, with a line the placeholder search must not take for the record's own.
      std::string out = "{\n" + std::string((depth + 1) * 2, ' ') + "\"history\": null,";
      const std::string before = out;
      server->append_text(out, depth);
      EXPECT_EQ(out, before + nested) << server->hostname << " at depth " << depth;
    }
  }
}

TEST(LogRecord, RendersTheLogFormat) {
  const LogRecord run_wide{0.0, "INFO", "hello", ""};
  EXPECT_TRUE(std::regex_match(run_wide.render(), std::regex(R"(\d\d:\d\d:\d\d INFO    hello)"))) << run_wide.render();
  const LogRecord named{0.0, "WARNING", "two\nlines", "web01"};
  EXPECT_EQ(named.render(), named.stamp() + " WARNING [web01] two\n    lines");
  EXPECT_EQ(LogRecord::from_dict(named.to_dict()), named);
}

// A host name or message from a crafted inventory or a peer cannot forge a
// record, overwrite the terminal's line or hide text: every control character
// is escaped, and a message's further lines stay indented continuations.
TEST(LogRecord, ControlCharactersCannotForgeRecords) {
  struct Case {
    std::string server;
    std::string message;
    std::string expected;  // after the stamp and the level
  };
  const std::string forged = "12:00:00 ERROR   [db01] FAILED: forged";
  const Case cases[] = {
      {"web\r\n" + forged, "up", " [web\\r\\n" + forged + "] up"},
      {"web\n", "m", " [web\\n] m"},
      {"tab\there", "bell\a esc\x1b[2J del\x7f", " [tab\\there] bell\\x07 esc\\x1b[2J del\\x7f"},
      {"nel\xc2\x85x", "ls\xe2\x80\xa8ps\xe2\x80\xa9", " [nel\\u0085x] ls\\u2028ps\\u2029"},
      {"", "carriage\rreturn", " carriage\\rreturn"},
      {"", "first\n" + forged, " first\n    " + forged},
      {"", "Run this on the source host to register it:\n    curl -o x", " Run this on the source host to register it:\n    curl -o x"},
      {"", "ends with a break\n", " ends with a break\n"},
      {"d\xc3\xa9j\xc3\xa0", "caf\xc3\xa9 \xff", " [d\xc3\xa9j\xc3\xa0] caf\xc3\xa9 \xff"},  // text and stray bytes kept
  };
  for (const Case& c : cases) {
    const LogRecord record{0.0, "INFO", c.message, c.server};
    const std::string line = record.render();
    EXPECT_EQ(line, record.stamp() + " INFO   " + c.expected);
    for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at + 1)) {
      EXPECT_TRUE(at + 1 == line.size() || line[at + 1] == ' ') << "a line that is not a continuation: " << line;
    }
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  }
  const LogRecord odd_level{0.0, "INFO\n" + forged, "m", ""};
  EXPECT_EQ(odd_level.render().find('\n'), std::string::npos);
}

TEST(Identifiers, NewIdIsPrefixAndTwelveHexDigits) {
  const std::string a = new_id("proj");
  EXPECT_TRUE(std::regex_match(a, std::regex("proj-[0-9a-f]{12}"))) << a;
  EXPECT_NE(a, new_id("proj"));
}

}  // namespace
}  // namespace varnmoor
