// Builds the backend for a mode: the simulated account or live AWS.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "models/records.h"
#include "provider/provider.h"
#include "stdlib_aws/s3_transfer_settings.h"
#include "stdlib_aws/transport_options.h"

namespace varnmoor {

struct ProviderOptions {
  double simulate_failure_rate = 0.0;  // simulated mode only
  double speed = 1.0;                  // simulated mode only
  double poll_interval = 5.0;          // live mode only: seconds between polls (at least 1)
  TransportOptions transport;          // live mode only: endpoint URL, CA bundle, retries
  S3TransferSettings s3_transfer;      // live mode only: how disk images go up to S3
};

// An empty mode counts as "simulated". "simulated", "simulation", "demo" and
// "offline" (any letter case) build the simulated account; any other word the
// live backend.
std::shared_ptr<Provider> provider_factory(const std::string& mode, const Credentials& credentials,
                                           ProviderOptions options = {});

// True when `mode` selects the simulated account.
bool is_simulated_mode(const std::string& mode);

}  // namespace varnmoor
