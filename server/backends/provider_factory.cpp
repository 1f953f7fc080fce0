/*
 * Chooses the backend from the mode word and gives each one only the options it uses, with the
 * same credentials going to either.
 */
#include "backends/provider_factory.h"

#include "real_aws/real_aws.h"
#include "simulator/simulated_aws.h"
#include "util/text.h"

namespace varnmoor {

bool is_simulated_mode(const std::string& mode) {
  const std::string word = mode.empty() ? "simulated" : ascii_lower(mode);
  return word == "simulated" || word == "simulation" || word == "demo" || word == "offline";
}

std::shared_ptr<Provider> provider_factory(const std::string& mode, const Credentials& credentials,
                                           ProviderOptions options) {
  if (is_simulated_mode(mode)) {
    return std::make_shared<SimulatedAWS>(
        credentials, SimulatorOptions{.failure_rate = options.simulate_failure_rate, .speed = options.speed});
  }
  // `options` is this function's own copy, so the transport can be moved out; the other members
  // read here are separate and unaffected.
  return std::make_shared<RealAWS>(
      credentials, RealAWSOptions{.poll_interval = options.poll_interval,
                                  .transport = std::move(options.transport),
                                  .s3_transfer = options.s3_transfer});
}

}  // namespace varnmoor
