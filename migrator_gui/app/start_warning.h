// What a start can tell before anything runs: servers that are certain to fail.
//
// The simulated account refuses VM Import/Export and rebuilds without
// credentials, and the window has credentials only after a successful
// "Test connection"; MGN servers are not refused that way.
#pragma once

#include <QString>
#include <vector>

#include "models/records.h"
#include "models/source_server.h"

namespace varnmoor::gui {

// The question to ask before a simulated run with `credentials` of `run`:
// how many servers would be refused and the offer to test the connection
// first. Empty when nothing is certain to fail.
QString simulated_refusal_question(const std::vector<SourceServer>& run, const Credentials& credentials);

class MigrationApp;

// Before a simulated start of `run` that is certain to fail for some servers:
// asks simulated_refusal_question, and on yes runs "Test connection" instead
// (false: do not start). True when nothing needs asking or the answer is no.
bool confirm_simulated_start(MigrationApp& app, const std::vector<SourceServer>& run);

}  // namespace varnmoor::gui
