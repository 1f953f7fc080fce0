// A VM Import/Export run whose disk image is written to while it goes up to
// S3: the server fails with a message that says so, and no import starts.
#include <gtest/gtest.h>

#include <fstream>

#include "orchestrator/orchestrator.h"
#include "real_aws/real_aws.h"
#include "support/loopback_endpoint.h"
#include "support/test_files.h"

namespace varnmoor::testing {
namespace {

// The live backend, with the image appended to at the upload's first progress
// report: a writer on the operator's site, at a point the test controls.
class WrittenDuringUpload : public RealAWS {
 public:
  using RealAWS::RealAWS;
  std::string vmie_upload_image(const SourceServer& server, const std::string& bucket,
                                const ProgressCallback& on_progress, const ImageUploadOptions& options) override {
    bool written = false;
    const auto write_once = [&](const std::string& label, double percent) {
      if (!std::exchange(written, true)) std::ofstream(server.image_path, std::ios::app) << "a late write";
      if (on_progress) on_progress(label, percent);
    };
    return RealAWS::vmie_upload_image(server, bucket, write_once, options);
  }
};

TEST(ImageChangedRun, TheServerFailsAndNoImportStarts) {
  const LoopbackEndpoint endpoint;
  const TempFolder folder;
  SourceServer server{.hostname = "legacy01", .ip_address = "10.9.0.8"};
  server.os_name = "Ubuntu 22.04";
  server.target_instance_type = "t3.medium";
  server.method = MigrationMethod::VMIE;
  server.image_path = write_pattern_file(folder.path() / "legacy01.vmdk", 12 << 20).string();

  RealAWSOptions backend_options{.poll_interval = RealAWS::MIN_POLL_INTERVAL};
  backend_options.transport.endpoint_url = endpoint.url();
  OrchestratorOptions options;
  options.target.vpc_id = "vpc-0a1b2c3d4e5f60001";
  options.target.subnet_id = "subnet-0000000000000a001";
  options.target.security_group_id = "sg-00000000000000002";
  options.target.import_bucket = LOOPBACK_BUCKET;
  Orchestrator engine(std::make_shared<WrittenDuringUpload>(LoopbackEndpoint::credentials(), backend_options), options);
  engine.start({server});
  engine.wait();

  std::string state;
  std::string detail;
  for (const Event& event : engine.events().drain()) {
    const auto* changed = std::get_if<ServerEvent>(&event);
    if (!changed) continue;
    state = to_string(changed->snapshot.state);
    detail = changed->snapshot.run->status_detail;
  }
  EXPECT_EQ(state, "Failed");
  EXPECT_NE(detail.find("changed while it was being uploaded"), std::string::npos) << detail;
  const LoopbackCounts counts = endpoint.counts();
  EXPECT_EQ(counts.operation("ImportImage"), 0);
  EXPECT_EQ(counts.operation("CompleteMultipartUpload"), 0);
  EXPECT_GE(counts.operation("UploadPart"), 1);
}

}  // namespace
}  // namespace varnmoor::testing
