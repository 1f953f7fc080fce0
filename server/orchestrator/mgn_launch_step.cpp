// The step before each MGN launch: the server's launch settings brought in
// line with its plan (its planned instance type, its own subnet and security
// groups, the key pair), so that the plan is what launches; and the warning
// when the launched instance's type is not the planned one.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>

#include "models/launch_network.h"
#include "orchestrator/orchestrator.h"

namespace varnmoor {

namespace {

constexpr const char* LAUNCH_TEMPLATE_VERSION = "LaunchTemplateVersion";
// EC2 takes client tokens of up to 64 characters.
constexpr std::size_t KEPT_TOKEN_PART = 40;

// The kept token of the server's attempt with a digest of the plan: the same
// plan finds the version it made, a changed plan (a type edited between test
// and cutover) makes a version of its own.
std::string plan_token(const std::string& kept, const MgnLaunchPlan& plan) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  const auto add = [&](const std::string& text) {
    for (const unsigned char c : text + '\x1f') {
      hash ^= c;
      hash *= 1099511628211ULL;
    }
  };
  add(kept);
  add(plan.instance_type);
  add(plan.network.subnet_id);
  for (const auto& group : plan.network.security_group_ids) add(group);
  add(plan.network.key_name);
  add(plan.associate_public_ip ? "public" : "private");
  return fmt::format("{}-{:016x}", kept.substr(0, KEPT_TOKEN_PART), hash);
}

}  // namespace

void Orchestrator::bring_launch_in_line(SourceServer& server) {
  MgnLaunchPlan plan;
  plan.instance_type = server.target_instance_type;
  plan.network = launch_network(server, options_.target);
  plan.associate_public_ip = options_.target.associate_public_ip;
  plan.client_token = plan_token(client_token(server, LAUNCH_TEMPLATE_VERSION), plan);
  plan.before_change = [this, &server] { make_durable(server); };
  const MgnLaunchApplied applied = provider_->mgn_apply_launch_settings(server, plan);
  if (!applied.version_created && !applied.default_changed && !applied.configuration_updated) return;
  const std::string type = plan.instance_type.empty() ? std::string("the template's type") : plan.instance_type;
  const std::string groups = fmt::format("{}", fmt::join(plan.network.security_group_ids, ","));
  log(fmt::format("launch settings: {} in {} ({}), right-sizing off; launch template {} version {}{}", type,
                  plan.network.subnet_id, groups, applied.launch_template_id, applied.version,
                  applied.version_created ? " made the default" : " (made before) is the default"),
      LogLevel::INFO, server);
}

void Orchestrator::warn_if_unplanned_type(const SourceServer& server, const std::string& planned,
                                          const std::string& launched) {
  if (planned.empty() || launched.empty() || planned == launched) return;
  log(fmt::format("launched as {}, not the planned {}: check the launch template of its MGN source server", launched,
                  planned),
      LogLevel::WARNING, server);
}

}  // namespace varnmoor
