// The command line's hint for a plan problem follows what the problem is
// about, whatever its text says.
#include <gtest/gtest.h>

#include <string>

#include "../../cli/problem_hint.h"

namespace varnmoor::cli {
namespace {

// The expected strings are compared whole, so the two leading spaces and the closing newline
// count. The path plan.json is baked in and must equal the one the loop below passes to
// command_for.
const std::string TARGET_HINT =
    "  Set it with: varnmoor-cli target plan.json --simulated (or --live, or --vpc ID --subnet ID "
    "--security-group ID)\n";
const std::string BUCKET_HINT = "  Set it with: varnmoor-cli target plan.json --bucket NAME\n";
const std::string IMAGE_HINT =
    "  Set it with: the window's server dialog (Inventory tab, Edit, \"Disk image (VMIE)\"), or \"image_path\" of "
    "the server in plan.json\n";

TEST(ProblemHint, ChosenByKindNotByWording) {
  // NO_DISK_IMAGE appears twice with the same text, true giving the image hint and false an empty
  // one, so the flag decides along with the kind. The last three rows put words about the target,
  // the bucket or the disk image under other kinds; a lookup that searched the text would return a
  // hint there and fail.
  const struct {
    PlanProblem problem;
    std::string hint;
  } cases[] = {
      {{PlanProblemKind::TARGET_INCOMPLETE, "The target has no network yet.", true}, TARGET_HINT},
      {{PlanProblemKind::NO_BUCKET, "Imports need somewhere to upload to.", true}, BUCKET_HINT},
      {{PlanProblemKind::BUCKET_NAME, "That bucket name breaks S3's rules.", true}, BUCKET_HINT},
      {{PlanProblemKind::NO_DISK_IMAGE, "img-02: no image to upload.", true}, IMAGE_HINT},
      // The simulated account makes its own image: a warning, nothing to set.
      {{PlanProblemKind::NO_DISK_IMAGE, "img-02: no image to upload.", false}, ""},
      {{PlanProblemKind::KEY_PAIR, "No such key.", true}, "  Set it with: varnmoor-cli target plan.json --key-pair NAME\n"},
      {{PlanProblemKind::LAUNCH_NETWORK, "web-01: no such subnet.", true},
       "  Set it with: the window's \"Set network\" (Plan tab), \"target_subnet_id\" / \"target_security_group_ids\" "
       "of the server in plan.json or its CSV, or for the project's: varnmoor-cli target plan.json --subnet ID "
       "--security-group ID\n"},
      {{PlanProblemKind::TYPE_NOT_OFFERED, "web-01: m6i.xlarge is not offered there.", true}, ""},
      // Texts that read like a target problem are not one.
      {{PlanProblemKind::QUOTA, "Target configuration incomplete: quota of vCPUs", false}, ""},
      {{PlanProblemKind::DUPLICATE_SERVER, "a: VM Import/Export needs an S3 bucket", true}, ""},
      {{PlanProblemKind::INSTANCE_TYPE,
        "x: VM Import/Export requires a local disk image path (OVA/VHD/VMDK).", true},
       ""},
  };
  for (const auto& c : cases) {
    // The rows share one assertion, so the message names the kind and text of the row that failed.
    EXPECT_EQ(command_for(c.problem, "plan.json"), c.hint) << to_string(c.problem.kind) << ": " << c.problem.text;
  }
}

TEST(ProblemHint, APathTheShellWouldSplitIsQuoted) {
  const PlanProblem problem{PlanProblemKind::NO_BUCKET, "", true};
  // Unquoted, a shell would read this path as three arguments: my, plans/plan and 1.json. The
  // single quotes keep it one, while plan.json in the table above stays bare.
  EXPECT_EQ(command_for(problem, "my plans/plan 1.json"),
            "  Set it with: varnmoor-cli target 'my plans/plan 1.json' --bucket NAME\n");
}

}  // namespace
}  // namespace varnmoor::cli
