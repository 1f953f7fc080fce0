/*
 * Checks how a mode word selects the simulated or the live backend, what the agent install command
 * looks like, and how errors are worded. Providers come from provider_factory with empty
 * credentials, and each test makes its own, so no state passes between tests. The install command
 * is built in two ways: the free function takes the installer location as an argument, while the
 * provider's method uses the location stored by set_agent_installer_url, which therefore has to be
 * called first.
 */
#include <gtest/gtest.h>

#include "backends/provider_factory.h"
#include "provider/provider.h"

namespace varnmoor {
namespace {

// The simulated words match in any case, and an empty mode counts as one of them. Other words,
// even the near miss "sim", select the live backend.
TEST(ProviderFactory, ChoosesTheBackendByModeWord) {
  for (const char* mode : {"", "simulated", "SIMULATION", "DEMO", "Offline"}) {
    const auto provider = provider_factory(mode, Credentials{});
    // Stops the test here on a null provider, since the next lines dereference it.
    ASSERT_TRUE(provider) << mode;
    EXPECT_TRUE(provider->is_simulated()) << mode;
    EXPECT_EQ(provider->label(), "Simulated AWS");
  }
  for (const char* mode : {"live", "LIVE", "Live", "sim", "production"}) {
    const auto provider = provider_factory(mode, Credentials{});
    ASSERT_TRUE(provider) << mode;
    EXPECT_FALSE(provider->is_simulated()) << mode;
    EXPECT_EQ(provider->label(), "Live AWS") << mode;
  }
}

SourceServer with_os(const std::string& os_name) {
  SourceServer server{.hostname = "h"};
  server.os_name = os_name;
  return server;
}

// The installer's own flags (--aws-access-key-id, --aws-secret-access-key,
// --aws-session-token); a Linux install runs as root.
TEST(AgentInstallCommand, ShowsTheInstallersFlagsPerSystem) {
  const std::string linux_base =
      "wget -O ./aws-replication-installer-init https://aws-application-migration-service-us-east-1.s3.us-east-1"
      ".amazonaws.com/latest/linux/aws-replication-installer-init && chmod +x aws-replication-installer-init && "
      "sudo ./aws-replication-installer-init --region us-east-1 --aws-access-key-id <ACCESS_KEY_ID> "
      "--aws-secret-access-key <SECRET_ACCESS_KEY>";
  const std::string windows =
      "Invoke-WebRequest -Uri https://aws-application-migration-service-eu-west-1.s3.eu-west-1.amazonaws.com"
      "/latest/windows/AwsReplicationWindowsInstaller.exe -OutFile $env:TEMP\\AwsReplicationWindowsInstaller.exe"
      " ; & $env:TEMP\\AwsReplicationWindowsInstaller.exe --region eu-west-1 --aws-access-key-id <ACCESS_KEY_ID>"
      " --aws-secret-access-key <SECRET_ACCESS_KEY> --aws-session-token <SESSION_TOKEN>";
  // An OS name that contains "windows" in any case gets the PowerShell command; an empty name
  // falls back to Linux. On Linux the session token flag appears only for temporary keys.
  const struct {
    const char* os;
    const char* region;
    bool temporary;
    std::string expected;
  } cases[] = {
      {"", "us-east-1", false, linux_base},
      {"Ubuntu", "us-east-1", false, linux_base},
      {"Red Hat Enterprise Linux", "us-east-1", true, linux_base + " --aws-session-token <SESSION_TOKEN>"},
      {"Microsoft WINDOWS Server 2019", "eu-west-1", false, windows},
      {"Windows Server 2022", "eu-west-1", true, windows},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agent_install_command(with_os(c.os), c.region, DEFAULT_AGENT_INSTALLER_URL, c.temporary), c.expected)
        << c.os << " temporary=" << c.temporary;
  }
}

TEST(AgentInstallCommand, InstallerLocationIsASetting) {
  auto provider = provider_factory("simulated", Credentials{});
  // The {region} placeholder is filled per call, here with ap-south-1, and the path from /latest/
  // on is added after it.
  provider->set_agent_installer_url("https://mirror.example.internal/mgn/{region}");
  EXPECT_NE(provider->agent_install_command(with_os(""), "ap-south-1")
                .find("wget -O ./aws-replication-installer-init https://mirror.example.internal/mgn/ap-south-1/latest/"
                      "linux/aws-replication-installer-init && "),
            std::string::npos);
}

// The code shows in display() but not in what(). For standard exceptions describe_failure puts the
// type name, without std::, where the code would be.
TEST(AWSError, DisplayAndFailureDescriptions) {
  EXPECT_EQ(AWSError("boom", "Code").display(), "[Code] boom");
  EXPECT_EQ(AWSError("boom").display(), "boom");
  EXPECT_STREQ(AWSError("boom", "Code").what(), "boom");
  EXPECT_EQ(describe_failure(AWSError("x", "Cancelled")), "[Cancelled] x");
  EXPECT_EQ(describe_failure(std::invalid_argument("bad")), "invalid_argument: bad");
  EXPECT_EQ(describe_failure(std::runtime_error("oops")), "runtime_error: oops");
}

TEST(Provider, CloseOnTheBaseDoesNothingAndMayRepeat) {
  auto provider = provider_factory("demo", Credentials{});
  provider->close();
  provider->close();
  EXPECT_NO_THROW(provider->list_regions());
}

}  // namespace
}  // namespace varnmoor
