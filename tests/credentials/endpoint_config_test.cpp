// Endpoints and certificate authorities as the AWS command line configures
// them, and which source wins.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "credentials/endpoint_config.h"
#include "scoped_environment.h"

namespace varnmoor::credentials {
namespace {

namespace store = credentials_store;

// Sets variables for one case, every endpoint variable cleared before.
class Environment : public ScopedEnvironment {
 public:
  // A variable the code under test reads but this list leaves out keeps its value from the shell.
  // A case that counts on another service's variable being absent therefore needs that name added
  // here.
  explicit Environment(const std::vector<std::pair<std::string, std::string>>& values)
      : ScopedEnvironment({"AWS_ENDPOINT_URL", "AWS_ENDPOINT_URL_EC2", "AWS_ENDPOINT_URL_STS",
                           "AWS_IGNORE_CONFIGURED_ENDPOINT_URLS", "AWS_CA_BUNDLE"},
                          values) {}
};

TEST(EndpointConfig, TheAwsCommandLinesOrderOfSources) {
  // The profiles are parsed from text in memory, so this test reads no file. The profile "none"
  // used below has no section here, which stands for a user with nothing configured.
  store::SharedFiles files;
  files.config = store::parse_ini(
      "[profile global]\nendpoint_url = https://all.example\n"
      "[profile split]\nendpoint_url = https://all.example\nservices = local\n"
      "[services local]\nec2 =\n  endpoint_url = https://ec2.example\nservice_quotas =\n  endpoint_url = https://sq.example\n"
      "[profile ignoring]\nendpoint_url = https://all.example\nignore_configured_endpoint_urls = true\n"
      "[profile broken]\nendpoint_url = ftp://all.example\n");
  struct Case {
    const char* what;
    std::string profile;
    std::vector<std::pair<std::string, std::string>> environment;
    // Placed in options.endpoint_url before the call, as the caller would do for --endpoint-url.
    std::optional<std::string> command_line;
    // An empty map means that no service got a URL of its own. This holds for the --endpoint-url
    // case too, whose URL stays in options.endpoint_url.
    std::map<std::string, std::string> expected;  // service -> URL, for the services that have one
  };
  // Built from CONFIGURABLE_SERVICES, so a service added to that table is expected here without a
  // change to the cases.
  const auto every = [](const std::string& url) {
    std::map<std::string, std::string> all;
    for (const auto& service : CONFIGURABLE_SERVICES) all[service.client_name] = url;
    return all;
  };
  std::map<std::string, std::string> split = every("https://all.example");
  split["ec2"] = "https://ec2.example";
  // The services section spells this service service_quotas while the result is keyed by its
  // client name, servicequotas. The ec2 entry alone would not show that the two names are mapped.
  split["servicequotas"] = "https://sq.example";
  std::map<std::string, std::string> per_variable = every("https://env.example");
  per_variable["ec2"] = "https://env-ec2.example";
  const Case cases[] = {
      {"nothing configured", "none", {}, std::nullopt, {}},
      {"the profile's endpoint_url for every service", "global", {}, std::nullopt, every("https://all.example")},
      {"its services section wins per service", "split", {}, std::nullopt, split},
      {"AWS_ENDPOINT_URL wins over the files", "split", {{"AWS_ENDPOINT_URL", "https://env.example"}}, std::nullopt,
       every("https://env.example")},
      {"AWS_ENDPOINT_URL_EC2 wins over AWS_ENDPOINT_URL", "none",
       {{"AWS_ENDPOINT_URL", "https://env.example"}, {"AWS_ENDPOINT_URL_EC2", "https://env-ec2.example"}},
       std::nullopt, per_variable},
      {"AWS_IGNORE_CONFIGURED_ENDPOINT_URLS", "split",
       {{"AWS_IGNORE_CONFIGURED_ENDPOINT_URLS", "true"}, {"AWS_ENDPOINT_URL_STS", "https://x.example"}}, std::nullopt, {}},
      {"the profile's ignore_configured_endpoint_urls", "ignoring", {}, std::nullopt, {}},
      {"--endpoint-url wins over everything", "split", {{"AWS_ENDPOINT_URL_EC2", "https://env-ec2.example"}},
       "https://cli.example", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lives for one pass of the loop: its destructor puts the old variables back before the next
    // case sets its own.
    const Environment environment(c.environment);
    TransportOptions options;
    options.endpoint_url = c.command_line;
    apply_configured_endpoints(options, store::profile_section(files, c.profile), files);
    EXPECT_EQ(options.service_endpoint_urls, c.expected);
    // Configured sources fill the map per service and must leave this field as it was, whether set
    // or empty.
    EXPECT_EQ(options.endpoint_url, c.command_line);
  }
  // With AWS_ENDPOINT_URL left over from the shell, that value would win over the profile's ftp
  // URL, and the refusal expected below might not come.
  const Environment clean({});
  TransportOptions options;
  try {
    apply_configured_endpoints(options, store::profile_section(files, "broken"), files);
    ADD_FAILURE() << "a URL from a file is checked like --endpoint-url";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()),
              "the profile's endpoint_url must be a URL such as https://host:port, not 'ftp://all.example'");
  }
}

TEST(EndpointConfig, CertificateBundleFromTheCommandLineTheEnvironmentOrTheProfile) {
  // The process id in the name keeps test runs at the same time from sharing, and deleting, one
  // folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("varnmoor-ca-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The text is no real certificate. The test needs the files only to exist, since a bundle path
  // with no file behind it is refused, as the last check shows.
  for (const char* name : {"profile.pem", "env.pem", "cli.pem"}) std::ofstream(folder / name) << "PEM";
  store::SharedFiles files;
  files.config = store::parse_ini("[default]\nca_bundle = " + (folder / "profile.pem").string() +
                                  "\n[profile missing]\nca_bundle = /no/such.pem\n");
  const auto profile = store::profile_section(files, "default");
  {
    // Each block has its own scope so that its variables are restored before the next block
    // begins.
    const Environment environment({});
    TransportOptions options;
    apply_configured_endpoints(options, profile, files);
    EXPECT_EQ(options.ca_bundle, (folder / "profile.pem").string());
  }
  {
    const Environment environment({{"AWS_CA_BUNDLE", (folder / "env.pem").string()}});
    TransportOptions options;
    apply_configured_endpoints(options, profile, files);
    EXPECT_EQ(options.ca_bundle, (folder / "env.pem").string());
    // Stands for --ca-bundle. The second call finds a value already set and keeps it, although
    // AWS_CA_BUNDLE and the profile both name another file.
    options.ca_bundle = (folder / "cli.pem").string();
    apply_configured_endpoints(options, profile, files);
    EXPECT_EQ(options.ca_bundle, (folder / "cli.pem").string()) << "--ca-bundle keeps winning";
  }
  // A bundle named by the shell would win over the profile's, and the missing file would not be
  // the one checked.
  const Environment environment({});
  TransportOptions options;
  EXPECT_THROW(apply_configured_endpoints(options, store::profile_section(files, "missing"), files),
               std::invalid_argument);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace varnmoor::credentials
