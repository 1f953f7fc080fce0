// What every credentials source of the chain needs besides its own settings.
#pragma once

#include <functional>
#include <string>

#include "stdlib_aws/transport_options.h"

namespace varnmoor::credentials {

// Asks the operator for the current code of an MFA device: (profile,
// mfa_serial) -> the code. Throws when there is no one to ask or the operator
// declines.
using MfaPrompt = std::function<std::string(const std::string& profile, const std::string& mfa_serial)>;

struct ChainContext {
  // Endpoints and certificate authorities for STS and the sign-on portal; its
  // `credentials` member is ignored (each source signs as it must).
  TransportOptions transport;
  std::string region = "us-east-1";  // where STS and the portal are asked
  MfaPrompt mfa_prompt;              // unset: a profile with mfa_serial cannot be used
};

}  // namespace varnmoor::credentials
