// The fixed credentials simulated mode runs with when the operator gives none.
//
// Not secrets: the simulated account accepts any key of the long-term prefix
// with a secret of at least 20 characters, and these only have that form.
#pragma once

#include <string>

#include "models/records.h"

namespace varnmoor::sim {

inline constexpr const char* DEMO_ACCESS_KEY_ID = "AKIAVARNMOORDEMO00001";               // 21 characters
inline constexpr const char* DEMO_SECRET_ACCESS_KEY = "demo-secret-for-the-simulated-account-012";  // 41

inline Credentials demo_credentials(const std::string& region) {
  Credentials credentials;
  credentials.access_key_id = DEMO_ACCESS_KEY_ID;
  credentials.secret_access_key = DEMO_SECRET_ACCESS_KEY;
  credentials.region = region.empty() ? "us-east-1" : region;
  return credentials;
}

}  // namespace varnmoor::sim
