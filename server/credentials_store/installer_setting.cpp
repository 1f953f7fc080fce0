/*
 * Reads the saved installer address, giving the fallback for settings that are not an object, a
 * missing or non-string value, or one without a lower-case http(s) prefix.
 */
#include "credentials_store/installer_setting.h"

namespace varnmoor::credentials_store {

std::string agent_installer_url_setting(const Json& settings, const std::string& fallback) {
  if (!settings.is_object()) return fallback;
  const auto saved = settings.find(AGENT_INSTALLER_URL_KEY);
  if (saved == settings.end() || !saved->is_string()) return fallback;
  const std::string url = saved->get<std::string>();
  return url.starts_with("https://") || url.starts_with("http://") ? url : fallback;
}

}  // namespace varnmoor::credentials_store
