#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace varnmoor {
namespace {

using namespace varnmoor::testing;

TEST(SimulatedImages, UploadStoresThirtyFivePercentOfTheDisks) {
  struct Case {
    const char* host;
    double disk_gb;
    const char* format;
    const char* key;
    long long size;
  } cases[] = {{"Web01", 0, "", "vmie/web01.ova", 18790481920LL},
               {"db", 100, "VMDK", "vmie/db.vmdk", 37580963840LL},
               {"tiny", 0.5, "vhd", "vmie/tiny.vhd", 375809638LL}};
  for (const auto& c : cases) {
    auto sim = fast_simulator();
    SourceServer server = make_server(c.host, c.disk_gb);
    server.image_format = c.format;
    ProgressLog progress;
    EXPECT_EQ(sim->vmie_upload_image(server, "bkt", progress.callback()), c.key);
    EXPECT_EQ(sim->object_size("bkt", c.key), c.size) << c.host;
    EXPECT_EQ(progress.calls.back(), std::make_pair(std::string("verify checksum"), 100.0));
  }
  auto sim = fast_simulator();
  SourceServer server = make_server("h", 100);
  sim->vmie_upload_image(server, "bkt");
  EXPECT_NE(sim->api_calls().back().find("s3.upload_file -> s3://bkt/vmie/h.ova (35.0 GiB)"), std::string::npos)
      << sim->api_calls().back();
  try {
    sim->vmie_upload_image(server, "");
    ADD_FAILURE();
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "InvalidParameterValue");
    EXPECT_STREQ(error.what(), "An S3 bucket is required for VM Import/Export");
  }
}

TEST(SimulatedImages, ImportNeedsAnUploadedObject) {
  auto sim = fast_simulator();
  SourceServer server = make_server("h");
  struct Case {
    const char* bucket;
    const char* key;
    const char* code;
    const char* message;
  } cases[] = {{"", "k", "InvalidParameterValue", "Both S3Bucket and S3Key are required for ImportImage"},
               {"b", "", "InvalidParameterValue", "Both S3Bucket and S3Key are required for ImportImage"},
               {"b", "vmie/none.ova", "InvalidParameter", "s3://b/vmie/none.ova does not exist"}};
  for (const auto& c : cases) {
    try {
      sim->vmie_import_image(server, c.bucket, c.key);
      ADD_FAILURE() << c.message;
    } catch (const AWSError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  try {
    sim->vmie_wait_for_import("import-ami-nope");
    ADD_FAILURE();
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "InvalidRequest");
    EXPECT_STREQ(error.what(), "Import task import-ami-nope not found");
  }
}

TEST(SimulatedImages, ImportYieldsStockImagesAndReportsConversion) {
  struct Case {
    const char* os;
    const char* imported;
    const char* launched_without_image;
  } cases[] = {{"Windows Server 2022", "ami-0e7a49a4d0a5e2b1f", "ami-0e7a49a4d0a5e2b1f"},
               {"Ubuntu 22.04", "ami-0c02fb55956c7d316", "ami-0c7217cdde317cfec"},
               {"CentOS", "ami-0c02fb55956c7d316", "ami-0c02fb55956c7d316"}};
  for (const auto& c : cases) {
    SimulatedAWS sim(valid_credentials(), stepped_options(500.0));
    SourceServer server = make_server("h", 10, c.os);
    const std::string key = sim.vmie_upload_image(server, "sim-images");
    const std::string task = sim.vmie_import_image(server, "sim-images", key, "vmimport");
    EXPECT_EQ(task, "import-ami-0sim-00000001");
    ProgressLog progress;
    const ImportTaskInfo info = sim.vmie_wait_for_import(task, progress.callback());
    EXPECT_EQ(info, (ImportTaskInfo{task, "completed", 100.0, c.imported, "snap-0sim-00000002", "completed",
                                    sim.object_size("sim-images", key)}));
    ASSERT_GT(progress.calls.size(), 5u);
    for (const auto& [label, percent] : progress.calls) {
      EXPECT_EQ(label, percent > 45 ? "converting" : "downloading and validating") << percent;
    }
    EXPECT_EQ(progress.calls.back().second, 100.0);
    EXPECT_EQ(sim.launch_instance(server, "", "t3.micro", complete_target()).ami_id, c.launched_without_image) << c.os;
  }
}

TEST(SimulatedImages, LaunchDrawsAddressesAndKeepsTheRequestedType) {
  auto sim = fast_simulator();
  SourceServer server = make_server("h");
  TargetConfig target = complete_target();
  target.associate_public_ip = false;
  for (int i = 0; i < 50; ++i) {
    const InstanceInfo instance = sim->launch_instance(server, "ami-given", i % 2 ? "" : "m5.xlarge", target);
    EXPECT_EQ(instance.state, "running");
    EXPECT_EQ(instance.public_ip, "");
    EXPECT_EQ(instance.ami_id, "ami-given");
    EXPECT_EQ(instance.instance_type, i % 2 ? "" : "m5.xlarge");
    ASSERT_TRUE(instance.private_ip.starts_with("10.0.1."));
    const int octet = std::stoi(instance.private_ip.substr(7));
    EXPECT_GE(octet, 20);
    EXPECT_LE(octet, 240);
  }
  target.associate_public_ip = true;
  EXPECT_TRUE(sim->launch_instance(server, "", "t3.small", target).public_ip.starts_with("54.90."));
}

TEST(SimulatedImages, LaunchChecksCredentialsAndNetwork) {
  SourceServer server = make_server("h");
  struct Case {
    Credentials credentials;
    std::string subnet, group, code, message;
  } cases[] = {
      {Credentials{}, "s", "g", "InvalidClientTokenId", "missing AWS credentials"},
      {valid_credentials(), "", "g", "InvalidParameterValue", "A target subnet is required to launch an instance"},
      {valid_credentials(), "s", "", "InvalidParameterValue",
       "A target security group is required to launch an instance"},
  };
  for (const auto& c : cases) {
    auto sim = fast_simulator(0.0, c.credentials);
    TargetConfig target;
    target.subnet_id = c.subnet;
    target.security_group_id = c.group;
    try {
      sim->launch_instance(server, "", "t3.micro", target);
      ADD_FAILURE() << c.message;
    } catch (const AWSError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_TRUE(sim->api_calls().empty()) << "checks come before the journal entry";
  }
}

TEST(SimulatedImages, DescribeAndTerminate) {
  auto sim = fast_simulator();
  const auto instance = sim->launch_instance(make_server("h"), "", "t3.micro", complete_target());
  sim->terminate_instance(instance.instance_id);
  EXPECT_EQ(sim->describe_instance(instance.instance_id).state, "terminated");
  EXPECT_NO_THROW(sim->terminate_instance("i-unknown"));
  try {
    sim->describe_instance("i-unknown");
    ADD_FAILURE();
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "InvalidInstanceID.NotFound");
    EXPECT_STREQ(error.what(), "Instance i-unknown not found");
  }
}

TEST(SimulatedImages, ImportFailureIsInjectedBeforeTheWait) {
  auto sim = fast_simulator(1.0);
  SourceServer server = make_server("h");
  const std::string task = sim->vmie_import_image(server, "sim-images", sim->vmie_upload_image(server, "sim-images"));
  try {
    sim->vmie_wait_for_import(task);
    ADD_FAILURE();
  } catch (const AWSError& error) {
    EXPECT_EQ(error.code(), "SimulatedFailure");
    EXPECT_STREQ(error.what(),
                 "simulated failure during image import: ClientError: the OVA could not be converted (unsupported "
                 "disk format)");
  }
}

}  // namespace
}  // namespace varnmoor
