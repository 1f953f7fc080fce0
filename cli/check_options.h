// The run options of the checks of launched instances: --no-checks,
// --check-timeout, --check-ports and --port-timeout.
#pragma once

#include <vector>

#include "arguments.h"
#include "orchestrator/launch_checks.h"

namespace varnmoor::cli {

std::vector<OptionSyntax> check_options();

// The checks the options ask for. Throws UsageError for a time-out that is no
// number of seconds, or a time-out or --check-ports given with --no-checks.
LaunchCheckOptions launch_check_options(const ParsedArgs& args);

}  // namespace varnmoor::cli
