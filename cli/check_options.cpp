/*
 * Declares the options that control the checks of launched instances and turns their parsed values
 * into a LaunchCheckOptions. The names listed in check_options() are the ones
 * launch_check_options() looks up, so the two must change together.
 */
#include "check_options.h"

namespace varnmoor::cli {

namespace {

constexpr double MAX_TIMEOUT_S = 7 * 86400.0;  // a week: beyond it, a typo rather than a plan

}  // namespace

// The defaults quoted in the help are plain text; the values applied are CHECK_TIMEOUT_S and
// PORT_TIMEOUT_S.
std::vector<OptionSyntax> check_options() {
  return {
      {.name = "no-checks", .help = "count launched instances without waiting for their status checks"},
      {.name = "check-timeout", .value_name = "S",
       .help = "seconds a launched instance may take to pass its status checks 2/2 (default 1800)"},
      {.name = "check-ports", .help = "also check port 22 (Linux) or 3389 (Windows) from this machine"},
      {.name = "port-timeout", .value_name = "S",
       .help = "seconds a launched instance may take to answer on its check ports (default 600)"},
  };
}

LaunchCheckOptions launch_check_options(const ParsedArgs& args) {
  LaunchCheckOptions options;
  options.status_checks = !args.flag("no-checks");
  if (!options.status_checks) {
    for (const char* name : {"check-timeout", "check-ports", "port-timeout"}) {
      // Both lookups are needed: check-ports is stored as a flag, the two time-outs as values.
      if (args.flag(name) || args.value(name)) {
        throw UsageError(std::string("--") + name + " needs the checks that --no-checks turns off");
      }
    }
  }
  // Zero is accepted; the constant applies when the option is absent, while a value outside the
  // range throws.
  options.status_timeout_s = args.real("check-timeout", 0.0, MAX_TIMEOUT_S).value_or(CHECK_TIMEOUT_S);
  options.os_ports = args.flag("check-ports");
  options.port_timeout_s = args.real("port-timeout", 0.0, MAX_TIMEOUT_S).value_or(PORT_TIMEOUT_S);
  return options;
}

}  // namespace varnmoor::cli
