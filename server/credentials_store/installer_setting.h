// The settings key of the replication agent installer's location: a template
// with "{region}", read by the command line and the window alike.
#pragma once

#include <string>

#include "util/json.h"

namespace varnmoor::credentials_store {

inline constexpr const char* AGENT_INSTALLER_URL_KEY = "agent_installer_url";

// The saved template in `settings` (the settings file's object); `fallback`
// when none is saved or it is no http(s) address.
std::string agent_installer_url_setting(const Json& settings, const std::string& fallback);

}  // namespace varnmoor::credentials_store
