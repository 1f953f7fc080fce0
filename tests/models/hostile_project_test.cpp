// Project files that are damaged or built to hurt: nesting too deep to walk,
// numbers beyond a double or an int, timestamps that must come back exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "models/project.h"
#include "util/file_io.h"

namespace varnmoor {
namespace {

namespace fs = std::filesystem;

class HostileProjectFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder_template[] = "/tmp/varnmoor-project-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder_ = folder_template;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path write(const std::string& text) {
    write_file_atomic(folder_ / "project.json", text);
    return folder_ / "project.json";
  }
  std::string load_failure(const std::string& text) {
    try {
      MigrationProject::load(write(text));
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "loaded";
  }

  fs::path folder_;
};

std::string server_with(const std::string& key_and_value) {
  return R"({"servers": [{"hostname": "h", )" + key_and_value + "}]}";
}

TEST_F(HostileProjectFile, TooDeepOrTooLargeIsInvalidJsonNotACrash) {
  const std::string deep_history = "[" + std::string(60000, '[') + std::string(60000, ']') + "]";
  std::string deep_map;
  for (int i = 0; i < 90000; ++i) deep_map += R"({"a":)";
  deep_map += "1" + std::string(90000, '}');
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  } cases[] = {
      {"history 60,000 levels deep", server_with(R"("history": )" + deep_history),
       "invalid JSON: arrays and maps nested deeper than 512 levels"},
      {"unknown key 90,000 levels deep", server_with(R"("extra": )" + deep_map),
       "invalid JSON: arrays and maps nested deeper than 512 levels"},
      {"a real beyond a double", server_with(R"("ram_gb": 1e400)"), "number overflow parsing '1e400'"},
  };
  for (const auto& c : cases) {
    const std::string failure = load_failure(c.text);
    EXPECT_TRUE(failure.starts_with("cannot load project ")) << c.name << ": " << failure;
    EXPECT_NE(failure.find(c.reason), std::string::npos) << c.name << ": " << failure;
  }
}

TEST_F(HostileProjectFile, NestingWithinTheBoundLoadsAndSavesBack) {
  std::string nested = "1";
  for (int i = 0; i < 500; ++i) nested = "[" + nested + "]";
  MigrationProject project = MigrationProject::load(write(server_with(R"("history": [)" + nested + "]")));
  ASSERT_EQ(project.servers.size(), 1u);
  project.save(folder_ / "again.json");
  EXPECT_EQ(MigrationProject::load(folder_ / "again.json").servers, project.servers);
}

TEST_F(HostileProjectFile, CountsBeyondIntAreRangeCheckedNotWrapped) {
  const MigrationProject project = MigrationProject::load(
      write(server_with(R"("cpus": 18446744073709551615, "wave": 9223372036854775807, "priority": -2147483649)")));
  ASSERT_EQ(project.servers.size(), 1u);
  EXPECT_EQ(project.servers[0].cpus, 0);
  EXPECT_EQ(project.servers[0].wave, 0);
  EXPECT_EQ(project.servers[0].priority, 0);
}

TEST_F(HostileProjectFile, TimesComeBackInTheirShortestForm) {
  // A run's clock readings are saved as Python writes them: no 17th digit.
  SourceServer server{.hostname = "h"};
  server.run.edit().started_at = 1725492219.352651;
  server.run.edit().finished_at = 1e15 + 0.5;
  MigrationProject project;
  project.servers = {server};
  const std::string text = project.to_text();
  EXPECT_NE(text.find("\"started_at\": 1725492219.352651,"), std::string::npos);
  EXPECT_NE(text.find("\"finished_at\": 1000000000000000.5,"), std::string::npos);
  project.save(folder_ / "times.json");
  EXPECT_EQ(MigrationProject::load(folder_ / "times.json").servers, project.servers);
}

}  // namespace
}  // namespace varnmoor
