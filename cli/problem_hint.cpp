/*
 * Maps the kind of a plan problem to advice on setting the missing value, with the project's path
 * filled in so that a suggested command can be pasted into a shell. The validate command prints
 * the result right below the problem's own text.
 */
#include "problem_hint.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace varnmoor::cli {

std::string command_for(const PlanProblem& problem, const std::string& project_path) {
  // A path with other characters, such as a space, is put in quotes: my plan.json becomes 'my
  // plan.json'. The parameter is unsigned char because isalnum is undefined for negative values.
  const bool plain = std::all_of(project_path.begin(), project_path.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '/';
  });
  const std::string project = plain ? project_path : "'" + project_path + "'";
  switch (problem.kind) {
    case PlanProblemKind::TARGET_INCOMPLETE:
      return fmt::format(
          "  Set it with: varnmoor-cli target {} --simulated (or --live, or --vpc ID --subnet ID "
          "--security-group ID)\n",
          project);
    case PlanProblemKind::NO_BUCKET:
    case PlanProblemKind::BUCKET_NAME:
      return fmt::format("  Set it with: varnmoor-cli target {} --bucket NAME\n", project);
    case PlanProblemKind::KEY_PAIR:
      return fmt::format("  Set it with: varnmoor-cli target {} --key-pair NAME\n", project);
    case PlanProblemKind::LAUNCH_NETWORK:
      return fmt::format(
          "  Set it with: the window's \"Set network\" (Plan tab), \"target_subnet_id\" / "
          "\"target_security_group_ids\" of the server in {} or its CSV, or for the project's: varnmoor-cli "
          "target {} --subnet ID --security-group ID\n",
          project, project);
    case PlanProblemKind::NO_DISK_IMAGE:
      // Only where the missing image stops a run (the live account). No command sets a server's
      // image: the window's server dialog does, and so does the project file.
      if (!problem.blocking) return {};
      return fmt::format(
          "  Set it with: the window's server dialog (Inventory tab, Edit, \"Disk image (VMIE)\"), or "
          "\"image_path\" of the server in {}\n",
          project);
    // The empty text lets the caller print the result without testing the kind first.
    default:
      return {};
  }
}

}  // namespace varnmoor::cli
